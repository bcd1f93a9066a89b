# The Windows computer of the Wine tests and of the Windows demo, sourced by
# them: a Wine prefix whose drive C: holds the suite in C:\Nortavo and the
# MySQL 5.7 server folder, the service MySQL57 registered with Wine's own
# service manager (tests/wine/servico_mysql.cpp standing for the server's
# service: it starts and stops the Linux MariaDB server, reporting 5.7.38),
# the vendor's download server on loopback and a virtual display.
#
#   computador_ferramentas                 fails naming what is missing
#   computador_apagar DIR                  removes the computer of an earlier run
#   computador_criar DIR PACOTE URL        the prefix DIR with the package PACOTE in C:\Nortavo
#   computador_servico start|stop          through net.exe, waiting for sc query
#   computador_estado                      the state sc query reports (RUNNING, STOPPED, ...)
#   computador_sql [mariadb args...]       the Linux client, as root, on the server
#   computador_display                     starts Xvfb, exports DISPLAY; before
#                                          computador_criar: Wine's desktop keeps
#                                          the display its first program found
#   computador_encerrar                    stops the server, the display, every Wine process
# After computador_criar: WINEPREFIX, computador_base (C:\Nortavo on disk),
# computador_porta (the server's TCP port), computador_senha.

computador_raiz="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
# Wine's own programs, called directly (the wine wrapper may pick a 32-bit
# loader that cannot run here); a test of bad input names others.
computador_wine="${ATUALIZADOR_WINE64:-/usr/lib/wine/wine64}"
computador_wineserver="${ATUALIZADOR_WINESERVER:-/usr/lib/wine/wineserver}"
computador_cxx="${ATUALIZADOR_MINGW_CXX:-x86_64-w64-mingw32-g++-posix}"
computador_senha="K71m58T42w93"
computador_wineserver_pid=""
computador_xvfb_pid=""

computador_falha() {
  echo "wine: $*" >&2
  exit 1
}

# Everything the Windows computer needs, each named when it is missing or
# does not work: a Wine that is absent or broken never lets a test pass.
computador_ferramentas() {
  local faltam=()
  [ -x "$computador_wine" ] || faltam+=("Wine's 64-bit loader $computador_wine (Debian package wine64)")
  [ -x "$computador_wineserver" ] || faltam+=("Wine's server $computador_wineserver (Debian package wine64)")
  command -v "$computador_cxx" >/dev/null ||
    faltam+=("the mingw-w64 compiler $computador_cxx (Debian package g++-mingw-w64-x86-64-posix)")
  local programa pacote
  for programa in Xvfb:xvfb xdotool:xdotool import:imagemagick mariadbd:mariadb-server \
    mariadb-install-db:mariadb-server mariadb:mariadb-client mariadb-admin:mariadb-client \
    python3:python3 iconv:libc-bin zip:zip unzip:unzip; do
    pacote="${programa#*:}"
    programa="${programa%%:*}"
    command -v "$programa" >/dev/null || faltam+=("$programa (Debian package $pacote)")
  done
  if ((${#faltam[@]})); then
    printf 'wine: missing: %s\n' "${faltam[@]}" >&2
    exit 1
  fi
  "$computador_wine" --version >/dev/null 2>&1 ||
    computador_falha "Wine does not run: '$computador_wine --version' failed"
}

computador_env() {
  export WINEPREFIX="$1" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
}

# A Wine program of the computer, in Brazilian Portuguese as the suite's
# computers are.
computador_executa() {
  env LC_ALL=pt_BR.UTF-8 "$computador_wine" "$@"
}

computador_porta_livre() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

computador_compila_servico() {
  local saida="$1"
  "$computador_cxx" -std=c++20 -O2 -Wall -Wextra -Werror -municode -DUNICODE -D_UNICODE \
    -static -o "$saida" "$computador_raiz/tests/wine/servico_mysql.cpp" -lws2_32 -ladvapi32 -lshell32 ||
    computador_falha "the service program tests/wine/servico_mysql.cpp does not build with mingw-w64"
}

# The prefix boots once; afterwards its server is kept alive, since every
# service dies with the last Wine process when it is not.
computador_iniciar_wine() {
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    computador_executa wineboot -i >/dev/null 2>&1 ||
      computador_falha "wineboot could not create the prefix $WINEPREFIX"
  fi
  # Right after a boot the service manager refuses starts (error 1055) until
  # the boot's own processes are done.
  "$computador_wineserver" -w
  "$computador_wineserver" -p -f >/dev/null 2>&1 &
  computador_wineserver_pid=$!
  [ -f "$WINEPREFIX/system.reg" ] || computador_falha "Wine created no prefix in $WINEPREFIX"
}

# A new computer each run: what an earlier one installed (a library already in
# the system folder is never replaced) would hide what this one does.
computador_apagar() {
  local dir="$1"
  [ -d "$dir" ] || return 0
  WINEPREFIX="$dir" "$computador_wineserver" -k 2>/dev/null || true
  local pid="" i
  [ -f "$dir/run/mysqld.pid" ] && pid="$(cat "$dir/run/mysqld.pid")"
  if [ -n "$pid" ] && kill "$pid" 2>/dev/null; then
    for i in $(seq 1 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
  fi
  rm -rf "$dir"
}

computador_criar() {
  local dir="$1" pacote="$2" url="$3"
  mkdir -p "$dir"
  dir="$(cd "$dir" && pwd)"
  case "$dir" in *' '*) computador_falha "the prefix folder must have no blanks: $dir" ;; esac
  computador_env "$dir"
  computador_iniciar_wine
  local c="$dir/drive_c"
  computador_base="$c/Nortavo"
  local servidor="$c/Program Files (x86)/MySQL/MySQL Server 5.7"
  local run="$dir/run"
  # What an earlier run left: its server ends before its folders go.
  if [ -f "$run/mysqld.pid" ]; then
    kill "$(cat "$run/mysqld.pid")" 2>/dev/null || true
    local i
    for i in $(seq 1 100); do [ -f "$run/mysqld.pid" ] || break; sleep 0.2; done
  fi
  rm -rf "$computador_base" "$servidor" "$run"
  # C:\Windows\System, which every Windows has, is not in a Wine prefix (Wine
  # differs from Windows there): made as Windows has it.
  mkdir -p "$computador_base" "$servidor/bin" "$run" "$c/windows/syswow64" "$c/windows/system"
  cp -r "$pacote"/. "$computador_base/"
  [ -f "$computador_base/Atualizador.exe" ] || computador_falha "no Atualizador.exe in the package $pacote"
  computador_compila_servico "$servidor/bin/servico_mysql.exe"

  computador_porta="$(computador_porta_livre)"
  printf '[CONEXAO]\r\nCaminho dos dados=localhost\r\n[DIV]\r\nVER=V25.01.000\r\n' > "$computador_base/Config.ini"
  printf '[MYSQL]\r\nPorta=%s\r\n[ATUALIZADOR]\r\nUrlDownload=%s\r\n' "$computador_porta" "$url" \
    > "$computador_base/Atualizador.ini"

  # mariadb-install-db cannot take a folder with blanks: initialised elsewhere, then moved.
  local tmp
  tmp="$(mktemp -d)"
  mariadb-install-db --no-defaults --datadir="$tmp/data" --tmpdir="$tmp" --user=root --lower-case-table-names=1 \
    --auth-root-authentication-method=normal --skip-test-db >"$tmp/install.log" 2>&1 ||
    { cat "$tmp/install.log" >&2; computador_falha "mariadb-install-db failed"; }
  mv "$tmp/data" "$servidor/data"
  rm -rf "$tmp"
  # The option file lives where its path has no blanks: the service's command
  # line carries it. Names are resolved, as a Windows server installed by
  # MySQL's installer does: the updater reaches it over TCP, and its own
  # connection must show as "localhost", not as a terminal at 127.0.0.1.
  cat > "$run/my.ini" <<INI
[mysqld]
datadir=$servidor/data
socket=$run/mysql.sock
pid-file=$run/mysqld.pid
bind-address=127.0.0.1
port=$computador_porta
lower_case_table_names=1
version=5.7.38-log
innodb_buffer_pool_size=16M
innodb_log_file_size=8M
log-error=$run/mysqld.err
tmpdir=$run
INI
  # A prefix kept from an earlier run keeps its service registration.
  computador_executa sc delete MySQL57 >/dev/null 2>&1 || true
  local pid_windows="Z:${run//\//\\}\\mysqld.pid"
  computador_executa sc create MySQL57 \
    binPath= "\"C:\\Program Files (x86)\\MySQL\\MySQL Server 5.7\\bin\\servico_mysql.exe\" MySQL57 $computador_porta $pid_windows $(command -v mariadbd) --defaults-file=$run/my.ini --user=root" \
    >/dev/null || computador_falha "sc create MySQL57 failed"
  computador_servico start

  # As a server the suite has set up: the application account and root with
  # the application password; two company databases at 25.01.000.
  local cliente=(mariadb --no-defaults --socket="$run/mysql.sock" -uroot)
  "${cliente[@]}" -e "delete from mysql.global_priv where User='';
    create user 'nortavo'@'%' identified by '$computador_senha';
    grant all privileges on *.* to 'nortavo'@'%';
    set password for 'root'@'localhost' = password('$computador_senha');
    flush privileges;"
  local banco
  for banco in nortavo_loja nortavo_matriz; do
    computador_sql -e "create database $banco"
    computador_sql "$banco" < "$computador_raiz/tests/fixtures/empresa.sql"
  done
}

computador_sql() {
  mariadb --no-defaults --socket="$WINEPREFIX/run/mysql.sock" -uroot -p"$computador_senha" "$@"
}

computador_estado() {
  computador_executa sc query MySQL57 2>/dev/null | tr -d '\r' |
    sed -n 's/^ *STATE *: *[0-9]* *\([A-Z_]*\).*/\1/p'
}

# Wine's net stop returns before the service reports STOPPED: sc query is
# polled until the state the request leads to.
computador_aguarda_estado() {
  local esperado="$1" i estado=""
  for ((i = 0; i < 900; i++)); do
    estado="$(computador_estado)"
    [ "$estado" = "$esperado" ] && return 0
    sleep 0.2
  done
  computador_falha "the service MySQL57 did not reach $esperado (sc query says '$estado'); server log: $(tail -5 "$WINEPREFIX/run/mysqld.err" 2>/dev/null)"
}

computador_servico() {
  local pedido="$1"
  computador_executa net "$pedido" MySQL57 >/dev/null 2>&1 || true
  if [ "$pedido" = start ]; then computador_aguarda_estado RUNNING; else computador_aguarda_estado STOPPED; fi
}

computador_display() {
  local numero_arquivo
  numero_arquivo="$(mktemp)"
  Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$numero_arquivo" 2>/dev/null &
  computador_xvfb_pid=$!
  local i
  for i in $(seq 1 40); do [ -s "$numero_arquivo" ] && break; sleep 0.25; done
  [ -s "$numero_arquivo" ] || computador_falha "Xvfb did not start"
  export DISPLAY=":$(tr -d '[:space:]' < "$numero_arquivo")"
  rm -f "$numero_arquivo"
}

computador_encerrar() {
  if [ -n "${WINEPREFIX:-}" ] && [ -f "$WINEPREFIX/run/mysqld.pid" ]; then
    computador_executa net stop MySQL57 >/dev/null 2>&1 || true
    local i pid
    pid="$(cat "$WINEPREFIX/run/mysqld.pid" 2>/dev/null || true)"
    for i in $(seq 1 300); do
      [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null || break
      sleep 0.2
    done
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  fi
  [ -n "$computador_xvfb_pid" ] && kill "$computador_xvfb_pid" 2>/dev/null || true
  if [ -n "${WINEPREFIX:-}" ]; then "$computador_wineserver" -k 2>/dev/null || true; fi
  [ -n "$computador_wineserver_pid" ] && wait "$computador_wineserver_pid" 2>/dev/null || true
  computador_xvfb_pid=""
  computador_wineserver_pid=""
}
