#!/usr/bin/env bash
# Builds the vendor's packages for old installations into a download folder
# (the one scripts/vendedor.sh fills and scripts/servidor_http.py serves):
#
#   pacotes_vendedor.sh DIR
#
#   DIR/nortdownloads/MySQL57.zip   the 5.7 server package, one folder "MySQL57":
#       MySQL Server 5.7\my.ini    the server's settings (Windows paths of a 64-bit machine)
#       MySQL Server 5.7\bin\...   the server's programs (stand-ins: the machine runs MariaDB)
#       vcredist_x86.exe           the runtime installer: records the runtime as installed
#       libmySQL.dll               the 5.7 client library for the suite's programs
#       MySQ57.bat                 initialises the data files with the MariaDB tools and
#                                  installs the service "MySQL57" (reports 5.7.38)
#   DIR/Nortavo/upd/tabceps2019.zip the twelve MyISAM files of the 2019 postal-code tables,
#                                  written by a real MariaDB server
#   DIR/variantes/                 packages that make the upgrade fail after it has changed
#                                  the machine (a test puts one in place of MySQL57.zip):
#       MySQL57-dados-fora.zip     the server keeps its data files under ProgramData, so the
#                                  databases carried over beside it are not on the server
#       MySQL57-nao-inicia.zip     the server's my.ini has an option it refuses: the service
#                                  "MySQL57" is installed but never starts
#
# The updater waits for MySQ57.bat by counting the files of the server folder:
# the initialisation adds exactly ARQUIVOS_INICIALIZACAO (289) files to it.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
dir="${1:?usage: pacotes_vendedor.sh DIR}"
mkdir -p "$dir/nortdownloads" "$dir/Nortavo/upd"
dir="$(cd "$dir" && pwd)"
tmp="$(mktemp -d)"
servidor_pid=""
encerra() {
  [ -n "$servidor_pid" ] && kill "$servidor_pid" 2>/dev/null && wait "$servidor_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap encerra EXIT

# --- MySQL57.zip ---------------------------------------------------------
pkg="$tmp/pacote/MySQL57"
mkdir -p "$pkg/MySQL Server 5.7/bin" "$pkg/MySQL Server 5.7/share"
printf '[client]\r\nport=3306\r\n\r\n[mysqld]\r\nport=3306\r\nbasedir="C:\\Program Files (x86)\\MySQL\\MySQL Server 5.7"\r\ndatadir="C:\\Program Files (x86)\\MySQL\\MySQL Server 5.7\\data"\r\nsecure-file-priv="C:\\Program Files (x86)\\MySQL\\MySQL Server 5.7\\uploads"\r\nversion=5.7.38-log\r\nlower_case_table_names=1\r\ndefault-storage-engine=MYISAM\r\nsql-mode=""\r\nmax_connections=300\r\n' \
  > "$pkg/MySQL Server 5.7/my.ini"
for f in mysql.exe mysqladmin.exe mysqldump.exe; do
  printf 'MySQL 5.7.38 %s\r\n' "$f" > "$pkg/MySQL Server 5.7/bin/$f"
done
# The server program: on the machine only its service removal, as
# "mysqld --remove [NAME]" does on Windows.
cat > "$pkg/MySQL Server 5.7/bin/mysqld.exe" <<'SH'
#!/bin/sh
# MySQL 5.7.38 mysqld.exe
[ "${1:-}" = "--remove" ] || { echo "mysqld: only --remove on this machine" >&2; exit 1; }
nome="${2:-MySQL}"
[ -f "$MACHINE/services/$nome.ini" ] || { echo "The service doesn't exist!" >&2; exit 1; }
rm -f "$MACHINE/services/$nome.ini"
rm -rf "$MACHINE/registry/HKEY_LOCAL_MACHINE/SYSTEM/CurrentControlSet/Services/$nome"
echo "Service successfully removed."
SH
chmod +x "$pkg/MySQL Server 5.7/bin/mysqld.exe"
printf 'MySQL Server 5.7.38\r\n' > "$pkg/MySQL Server 5.7/share/LICENSE"
printf 'libmySQL 5.7.38\r\n' > "$pkg/libmySQL.dll"

# The runtime installer: on the machine a program that records the runtime
# where Windows lists installed dependencies.
cat > "$pkg/vcredist_x86.exe" <<'SH'
#!/bin/sh
# Visual C++ runtime (x86): marks itself installed.
set -e
mkdir -p "$MACHINE/registry/HKEY_LOCAL_MACHINE/SOFTWARE/Classes/Installer/Dependencies/{f65db027-aff3-4070-886a-0d87064aabb1}"
SH
chmod +x "$pkg/vcredist_x86.exe"

cat > "$pkg/MySQ57.bat" <<'SH'
# Initialises the MySQL 5.7 server of this package and installs the service
# "MySQL57". Run on the machine after the server folder has been moved into
# Program Files; it finds it under either Program Files folder.
set -eu
ARQUIVOS_INICIALIZACAO=289
# 1: the data files under ProgramData (the MySQL installer's default), the
# server folder only with an empty "data".
DADOS_FORA=0
c="$MACHINE/drive_c"
servidor=""
for pf in "Program Files (x86)" "Program Files"; do
  [ -d "$c/$pf/MySQL/MySQL Server 5.7" ] && { servidor="$c/$pf/MySQL/MySQL Server 5.7"; break; }
done
[ -n "$servidor" ] || { echo "MySQL Server 5.7 não encontrado" >&2; exit 1; }
[ -e "$servidor/data" ] && { echo "A pasta data do MySQL 5.7 já existe" >&2; exit 1; }
dados="$servidor/data"
[ "$DADOS_FORA" = 1 ] && dados="$c/ProgramData/MySQL/MySQL Server 5.7/Data"
[ -e "$dados" ] && { echo "A pasta de dados do MySQL 5.7 já existe" >&2; exit 1; }
# Counted as Windows counts a tree: every file and folder below it.
conta() { find "$1" -mindepth "${2:-1}" | wc -l; }
antes="$(conta "$servidor")"

# The tools cannot take a folder whose path has blanks: the data files are
# made in the machine's runtime folder (same drive) and moved in at the end.
trabalho="$(mktemp -d "$MACHINE/run/mysql57.XXXXXX")"
trap 'rm -rf "$trabalho"' EXIT
mariadb-install-db --no-defaults --datadir="$trabalho/data" --tmpdir="$trabalho" --user=root \
  --lower-case-table-names=1 --auth-root-authentication-method=normal --skip-test-db \
  >"$trabalho/install.log" 2>&1
# The accounts the suite's programs use, as the vendor's server ships them.
senha="$(sed -n 's/^SenhaAplicacao=\(.*\)\r\{0,1\}$/\1/p' "$c/Nortavo/Atualizador.ini" 2>/dev/null | tr -d '\r' | head -n1)"
senha="${senha:-K71m58T42w93}"
# Written into SQL text: quotes doubled, backslashes kept as they are.
senha="$(printf '%s' "$senha" | sed "s/\\\\/\\\\\\\\/g; s/'/''/g")"
printf "use mysql;\nflush privileges;\ndelete from mysql.global_priv where User='';\ncreate user 'nortavo'@'%%' identified by '%s';\ngrant all privileges on *.* to 'nortavo'@'%%';\nset password for 'root'@'localhost' = password('%s');\nflush privileges;\n" "$senha" "$senha" |
  mariadbd --no-defaults --bootstrap --datadir="$trabalho/data" --user=root --lower-case-table-names=1 \
    >>"$trabalho/install.log" 2>&1
mkdir -p "$trabalho/data"
mv "$trabalho/install.log" "$trabalho/data/instalacao.log"

# The service, reporting the version of the package's my.ini.
rel="${servidor#"$c/"}"
reldados="${dados#"$c/"}"
mkdir -p "$trabalho/uploads"
cat > "$MACHINE/services/MySQL57.ini" <<INI
[service]
start=exec mariadbd --defaults-file="\$MACHINE/drive_c/$rel/my.ini" --basedir=/usr --datadir="\$MACHINE/drive_c/$reldados" --secure-file-priv="\$MACHINE/drive_c/$rel/uploads" --socket="\$MACHINE/run/mysql.sock" --pid-file="\$MACHINE/run/mysqld57.pid" --log-error="\$MACHINE/run/mysqld57.err" --skip-networking --skip-name-resolve --innodb-buffer-pool-size=16M --user=root
ready=mariadb-admin --no-defaults --socket="\$MACHINE/run/mysql.sock" --connect-timeout=2 ping
INI
mkdir -p "$MACHINE/registry/HKEY_LOCAL_MACHINE/SYSTEM/CurrentControlSet/Services/MySQL57"

# The vendor's server writes a fixed number of files at its initialisation;
# MariaDB writes fewer, so the rest are written as the initialisation's record.
if [ "$DADOS_FORA" = 1 ]; then
  mkdir -p "$(dirname "$dados")"
  mv "$trabalho/data" "$dados"
  mkdir -p "$trabalho/data"
fi
feitos=$(($(conta "$trabalho/data" 0) + $(conta "$trabalho/uploads" 0) + 1))
faltam=$((ARQUIVOS_INICIALIZACAO - feitos))
[ "$faltam" -ge 0 ] || { echo "inicialização com arquivos demais: $feitos" >&2; exit 1; }
mkdir -p "$trabalho/inicializacao"
i=1
while [ "$i" -le "$faltam" ]; do
  printf 'etapa %d\r\n' "$i" > "$trabalho/inicializacao/etapa$i.txt"
  i=$((i + 1))
done
# The record first, the data folder last: the count is complete only then.
mv "$trabalho/inicializacao" "$servidor/inicializacao"
mv "$trabalho/uploads" "$servidor/uploads"
mv "$trabalho/data" "$servidor/data"
depois="$(conta "$servidor")"
[ "$depois" -eq $((antes + ARQUIVOS_INICIALIZACAO)) ]
SH
rm -f "$dir/nortdownloads/MySQL57.zip"
# Entries of the folders inside, none for "MySQL57" itself: the updater
# compares the entry count with the unpacked folder's tree count.
empacota() {  # FOLDER ZIP
  rm -f "$2"
  (cd "$1" && zip -q -r "$2" MySQL57 && zip -q -d "$2" MySQL57/)
}
empacota "$tmp/pacote" "$dir/nortdownloads/MySQL57.zip"

# The failing variants, each the good package with one change.
mkdir -p "$dir/variantes"
variante() {  # NAME, then the change to make in $tmp/variante/MySQL57
  rm -rf "$tmp/variante"
  mkdir -p "$tmp/variante"
  cp -a "$pkg" "$tmp/variante/MySQL57"
  (cd "$tmp/variante/MySQL57" && eval "$2")
  empacota "$tmp/variante" "$dir/variantes/$1"
}
variante MySQL57-dados-fora.zip "sed -i 's/^DADOS_FORA=0$/DADOS_FORA=1/' MySQ57.bat"
variante MySQL57-nao-inicia.zip "printf 'opcao-que-o-servidor-recusa=1\r\n' >> 'MySQL Server 5.7/my.ini'"

# --- tabceps2019.zip -----------------------------------------------------
# The 2019 edition, written by a real server so that the files are what
# MariaDB itself reads.
mkdir -p "$tmp/cep"
mariadb-install-db --no-defaults --datadir="$tmp/cep/data" --tmpdir="$tmp/cep" --user=root \
  --lower-case-table-names=1 \
  --auth-root-authentication-method=normal --skip-test-db >"$tmp/cep/install.log" 2>&1 ||
  { cat "$tmp/cep/install.log" >&2; exit 1; }
mariadbd --no-defaults --datadir="$tmp/cep/data" --socket="$tmp/cep/s.sock" --skip-networking \
  --user=root --lower-case-table-names=1 --innodb-buffer-pool-size=16M \
  --log-error="$tmp/cep/err.log" --pid-file="$tmp/cep/pid" &
servidor_pid=$!
for ((i = 0; i < 600; i++)); do
  mariadb-admin --no-defaults --socket="$tmp/cep/s.sock" -uroot ping >/dev/null 2>&1 && break
  sleep 0.1
done
mariadb --no-defaults --socket="$tmp/cep/s.sock" -uroot <<'SQL'
create database cep2019;
use cep2019;
set default_storage_engine = MyISAM;
create table tabcepestado (UF char(2) not null primary key, NOME varchar(50));
create table tabcepcidade (CODCIDADE int not null primary key, UF char(2), NOME varchar(72));
create table tabcepbairro (CODBAIRRO int not null primary key, CODCIDADE int, NOME varchar(72));
create table tabcependereco (CEP char(8) not null primary key, CODBAIRRO int, LOGRADOURO varchar(100));
insert into tabcepestado values ('SP', 'São Paulo'), ('RJ', 'Rio de Janeiro'), ('MG', 'Minas Gerais');
insert into tabcepcidade values (1, 'SP', 'São Paulo'), (2, 'RJ', 'Rio de Janeiro'), (3, 'MG', 'Belo Horizonte');
insert into tabcepbairro values (1, 1, 'Sé'), (2, 2, 'Centro'), (3, 3, 'Savassi'), (4, 1, 'Bela Vista');
insert into tabcependereco values ('01001000', 1, 'Praça da Sé'), ('20010000', 2, 'Rua Primeiro de Março'),
  ('30140000', 3, 'Avenida Getúlio Vargas'), ('01310100', 4, 'Avenida Paulista');
flush tables;
SQL
mariadb-admin --no-defaults --socket="$tmp/cep/s.sock" -uroot shutdown
wait "$servidor_pid" 2>/dev/null || true
servidor_pid=""
rm -f "$dir/Nortavo/upd/tabceps2019.zip"
(cd "$tmp/cep/data/cep2019" && zip -q "$dir/Nortavo/upd/tabceps2019.zip" \
  tabcepbairro.frm tabcepbairro.MYD tabcepbairro.MYI \
  tabcepcidade.frm tabcepcidade.MYD tabcepcidade.MYI \
  tabcependereco.frm tabcependereco.MYD tabcependereco.MYI \
  tabcepestado.frm tabcepestado.MYD tabcepestado.MYI)
echo "$dir"
