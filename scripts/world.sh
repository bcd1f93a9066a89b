#!/usr/bin/env bash
# Builds a machine (an emulated Windows computer in a folder) with the suite
# installed: C:\Nortavo with Config.ini and Atualizador.ini, a MariaDB server
# installed as the service MySQL57 (or MySQL for a 4.1 server) with its data
# folder under Program Files, and company databases with version rows.
#
#   world.sh create DIR [options]
#     --exe PATH          copy PATH to C:\Nortavo\Atualizador.exe
#     --mysql-version V   version the server reports (default 5.7.38-log)
#     --databases "A B"   company databases (default "nortavo_loja nortavo_matriz")
#     --root-sem-senha    leave the server as installed: root without password,
#                         no application account (the updater repairs it)
#     --no-start          leave the service stopped
#     --recreate          stop and remove a machine already in DIR first
#     --url URL           the vendor's download server (UrlDownload)
#     --tcp-port PORT     the server also listens on 127.0.0.1:PORT (and on ::1:PORT
#                         when the host has it), for clients that connect as
#                         remote terminals do
#     --installed-version N  the suite version the company databases and Config.ini
#                         record (one version row; e.g. 30904 for an old five-digit one)
#     --windows32         a 32-bit Windows: the server under C:\Program Files
#   An old installation: --mysql-version 4.1.29 --installed-version 30904 (service
#   MySQL, server folder "MySQL Server 4.1", the postal-code tables of that time).
#   world.sh stop DIR     stop the machine's database service and wait for it
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root_dir="$(cd "$here/.." && pwd)"
senha_aplicacao="K71m58T42w93"

maquina_bin() {
  for b in "${MAQUINA_BIN:-}" "$root_dir/build/bin/maquina"; do
    [ -x "$b" ] && { echo "$b"; return; }
  done
  echo "world.sh: build the project first (build/bin/maquina missing)" >&2
  exit 1
}

wait_state() {  # DIR NAME STATE SECONDS
  local m; m="$(maquina_bin)"
  for ((i = 0; i < $4 * 10; i++)); do
    [ "$("$m" "$1" service state "$2")" = "$3" ] && return 0
    sleep 0.1
  done
  echo "world.sh: service $2 did not reach state $3" >&2
  return 1
}

create() {
  local dir="$1"; shift
  local url="" exe="" version="5.7.38-log" databases="nortavo_loja nortavo_matriz" sem_senha=0 start=1
  local tcp_port="" installed_version="" windows64=1
  while (($#)); do
    case "$1" in
      --exe) exe="$2"; shift 2 ;;
      --mysql-version) version="$2"; shift 2 ;;
      --databases) databases="$2"; shift 2 ;;
      --root-sem-senha) sem_senha=1; shift ;;
      --no-start) start=0; shift ;;
      --url) url="$2"; shift 2 ;;
      --tcp-port) tcp_port="$2"; shift 2 ;;
      --installed-version) installed_version="$2"; shift 2 ;;
      --windows32) windows64=0; shift ;;
      --recreate) [ -d "$dir" ] && { stop "$dir" || true; rm -rf "$dir"; }; shift ;;
      *) echo "world.sh: unknown option $1" >&2; exit 2 ;;
    esac
  done
  mkdir -p "$dir"
  dir="$(cd "$dir" && pwd)"
  local program_files="Program Files (x86)"
  ((windows64)) || program_files="Program Files"
  local service="MySQL57" server_dir="$dir/drive_c/$program_files/MySQL/MySQL Server 5.7"
  if [[ "$version" == 4.* ]]; then
    service="MySQL"; server_dir="$dir/drive_c/$program_files/MySQL/MySQL Server 4.1"
  fi
  mkdir -p "$dir/drive_c/Nortavo" "$dir/drive_c/Windows/System" "$dir/drive_c/Windows/System32" "$dir/drive_c/Windows/SysWOW64" \
    "$dir/services" "$dir/registry/HKEY_LOCAL_MACHINE/SOFTWARE" "$dir/run" "$server_dir"
  cat > "$dir/machine.ini" <<INI
[system]
computer_name=SERVIDOR
windows64=$windows64
admin=1
internet=1
locale=pt_BR
ansi_codepage=1252
INI
  local verform="25.01.000"
  [ -n "$installed_version" ] && verform="$(versao_formatada "$installed_version")"
  printf '[CONEXAO]\r\nCaminho dos dados=localhost\r\n[DIV]\r\nVER=V%s\r\n' "$verform" > "$dir/drive_c/Nortavo/Config.ini"
  printf '[MYSQL]\r\nSocket=%s\r\n' "$dir/run/mysql.sock" > "$dir/drive_c/Nortavo/Atualizador.ini"
  [ -n "$url" ] && printf '[ATUALIZADOR]\r\nUrlDownload=%s\r\n' "$url" >> "$dir/drive_c/Nortavo/Atualizador.ini"
  [ -n "$exe" ] && cp "$exe" "$dir/drive_c/Nortavo/Atualizador.exe"

  # mariadb-install-db cannot take a folder with blanks: initialise elsewhere, then move.
  local tmp; tmp="$(mktemp -d)"
  # Table names are compared without regard to case, as on the Windows server.
  # Its own temporary folder: installs running side by side have lost their
  # temporary tables in a shared /tmp.
  mariadb-install-db --no-defaults --datadir="$tmp/data" --tmpdir="$tmp" --user=root --lower-case-table-names=1 \
    --auth-root-authentication-method=normal --skip-test-db >"$tmp/install.log" 2>&1 ||
    { cat "$tmp/install.log" >&2; exit 1; }
  rm -rf "$server_dir/data"
  mv "$tmp/data" "$server_dir/data"
  rm -rf "$tmp"
  cat > "$server_dir/my.ini" <<INI
[mysqld]
datadir=$server_dir/data
socket=$dir/run/mysql.sock
pid-file=$dir/run/mysqld.pid
$(if [ -z "$tcp_port" ]; then printf 'bind-address=127.0.0.1\nport=0\nskip-networking'
  elif grep -qs '^0\{31\}1 ' /proc/net/if_inet6; then printf 'bind-address=127.0.0.1,::1\nport=%s' "$tcp_port"
  else printf 'bind-address=127.0.0.1\nport=%s' "$tcp_port"; fi)
skip-name-resolve
lower_case_table_names=1
version=$version
innodb_buffer_pool_size=16M
innodb_log_file_size=8M
log-error=$dir/run/mysqld.err
tmpdir=$dir/run
INI
  cat > "$dir/services/$service.ini" <<INI
[service]
start=exec mariadbd --defaults-file="\$MACHINE/drive_c/${server_dir#"$dir/drive_c/"}/my.ini" --user=root
ready=mariadb-admin --no-defaults --socket="\$MACHINE/run/mysql.sock" --connect-timeout=2 ping
INI
  local m; m="$(maquina_bin)"
  "$m" "$dir" service start "$service"
  wait_state "$dir" "$service" 4 60
  local client=(mariadb --no-defaults --socket="$dir/run/mysql.sock" -uroot)
  for db in $databases; do
    "${client[@]}" -e "create database \`$db\`"
    "${client[@]}" "$db" < "$root_dir/tests/fixtures/empresa.sql"
    if [ -n "$installed_version" ]; then
      "${client[@]}" "$db" -e "delete from tabver; insert into tabver (VER, ATU, BAIXADA, RESUMO, VERFORM, DATAATU)
        values ($installed_version, 1, 1, 'Versão instalada', '$verform', '2019-03-04');"
    fi
    if [[ "$version" == 4.* ]]; then
      "${client[@]}" "$db" < "$root_dir/tests/fixtures/cep_antigo.sql"
    fi
  done
  if ((sem_senha)); then
    # As a server installed with remote root access and never set up by the suite.
    "${client[@]}" -e "create user 'root'@'%'; grant all privileges on *.* to 'root'@'%' with grant option;
      flush privileges;"
  else
    # As a server the updater has already set up: the application account, and
    # root with the application password.
    "${client[@]}" -e "delete from mysql.global_priv where User='';
      create user 'nortavo'@'%' identified by '$senha_aplicacao';
      grant all privileges on *.* to 'nortavo'@'%';
      set password for 'root'@'localhost' = password('$senha_aplicacao');
      flush privileges;"
  fi
  if ((!start)); then stop "$dir"; fi
  echo "$dir"
}

# The display form of a version number: 30904 -> 3.09.04, 2501000 -> 25.01.000.
versao_formatada() {
  local v="$1"
  if ((${#v} <= 5)); then printf '%d.%s.%s' "$((10#${v:0:${#v}-4}))" "${v: -4:2}" "${v: -2}"
  else printf '%s.%s.%s' "${v:0:${#v}-5}" "${v: -5:2}" "${v: -3}"; fi
}

stop() {
  local dir="$1" m; m="$(maquina_bin)"
  for service in MySQL57 MySQL; do
    [ -f "$dir/services/$service.ini" ] || continue
    "$m" "$dir" service stop "$service" || true
    wait_state "$dir" "$service" 1 60
  done
}

case "${1:-}" in
  create) shift; create "$@" ;;
  stop) shift; stop "$@" ;;
  *) sed -n '2,24p' "$0"; exit 2 ;;
esac
