#!/usr/bin/env bash
# The TLS of the vendor's database links with the Windows client library
# (Schannel) under Wine, against two MariaDB servers on loopback started
# here: one with a certificate of a test authority made with openssl, one
# without TLS. The options are those of src/common/tls_banco.cpp, built with
# mingw-w64 into a copy of the program's package (its Qt and libmariadb):
#
#   tests/wine/tls_banco.sh [PACKAGE]     PACKAGE: build/windows-x64/pacote
#
# Not required, a server with TLS gets an encrypted link and one without a
# plain one; required, a server without TLS and a certificate of an
# authority outside Windows' store are refused before anything is sent.
set -euo pipefail
raiz="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$raiz"
# shellcheck source=tests/wine/computador.sh
source tests/wine/computador.sh

pacote="$(realpath -m "${1:-build/windows-x64/pacote}")"
computador_ferramentas
command -v openssl >/dev/null || computador_falha "missing: openssl (Debian package openssl)"
[ -f "$pacote/Atualizador.exe" ] ||
  computador_falha "no Windows program in $pacote (Atualizador.exe): build it with 'bash scripts/windows.sh'"
prefixo_libs="$(cat "$raiz/build/windows-x64/obra/prefixo.txt" 2>/dev/null || true)"
[ -f "$prefixo_libs/lib/pkgconfig/libmariadb.pc" ] ||
  computador_falha "no Windows libraries (build/windows-x64/obra/prefixo.txt): run 'bash scripts/windows.sh x64'"

trabalho="$(realpath -m "${ATUALIZADOR_WINE_DIR:-build/wine}")/tls_banco"
rm -rf "$trabalho"
mkdir -p "$trabalho"
computador_env "$trabalho/prefixo"
pids=()
encerra() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  "$computador_wineserver" -k 2>/dev/null || true
}
trap encerra EXIT

# The test authority and the server's certificate for 127.0.0.1.
o="$trabalho/certificados"
mkdir -p "$o"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$o/ca.key" -out "$o/ca.pem" -days 2 \
  -subj "/CN=Autoridade de teste" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout "$o/servidor.key" -out "$o/servidor.csr" \
  -subj "/CN=127.0.0.1" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1\n' >"$o/ext.cnf"
openssl x509 -req -in "$o/servidor.csr" -CA "$o/ca.pem" -CAkey "$o/ca.key" -CAcreateserial \
  -out "$o/servidor.pem" -days 2 -extfile "$o/ext.cnf" 2>/dev/null

mariadb-install-db --no-defaults --datadir="$trabalho/modelo" --user=root --skip-test-db \
  --auth-root-authentication-method=normal --tmpdir="$trabalho" >"$trabalho/install.log" 2>&1 ||
  { cat "$trabalho/install.log" >&2; computador_falha "mariadb-install-db failed"; }
servidor() {  # NAME PORT OPTIONS...: a server of its own on 127.0.0.1:PORT
  local nome="$1" porta="$2" i
  shift 2
  cp -a "$trabalho/modelo" "$trabalho/$nome"
  mariadbd --no-defaults --datadir="$trabalho/$nome" --socket="$trabalho/$nome.sock" \
    --pid-file="$trabalho/$nome.pid" --port="$porta" --bind-address=127.0.0.1 --skip-name-resolve \
    --user=root --innodb-buffer-pool-size=16M --log-error="$trabalho/$nome.err" \
    --tmpdir="$trabalho" "$@" >"$trabalho/$nome.out" 2>&1 &
  pids+=($!)
  for ((i = 0; i < 600; i++)); do
    mariadb-admin --no-defaults --socket="$trabalho/$nome.sock" -uroot --connect-timeout=2 ping \
      >/dev/null 2>&1 && break
    sleep 0.1
  done
  mariadb --no-defaults --socket="$trabalho/$nome.sock" -uroot -e \
    "create user 'vendedor'@'%' identified by 'senha-do-vendedor'" ||
    computador_falha "the server $nome did not start ($trabalho/$nome.err)"
}
porta_cifrado="$(computador_porta_livre)"
servidor cifrado "$porta_cifrado" --ssl-cert="$o/servidor.pem" --ssl-key="$o/servidor.key"
porta_aberto="$(computador_porta_livre)"
servidor aberto "$porta_aberto" --skip-ssl

# The check program beside a copy of the package, so that it loads the
# package's own Qt, QMYSQL driver and libmariadb.
c="$trabalho/prefixo/drive_c"
computador_executa cmd /c exit >/dev/null 2>&1 || true
mkdir -p "$c/pacote"
cp -r "$pacote"/. "$c/pacote/"
cp "$o/ca.pem" "$c/pacote/ca.pem"
PKG_CONFIG_LIBDIR="$prefixo_libs/lib/pkgconfig" PKG_CONFIG_PATH="" pkg-config --cflags --libs \
  Qt6Sql Qt6Core libmariadb >"$trabalho/flags" ||
  computador_falha "pkg-config finds no Qt6Sql, Qt6Core or libmariadb in $prefixo_libs"
# Qt's pkg-config files carry the end of a CMake generator expression
# ("-D_UNICODE\>"): without it the definition is the one meant. The
# libraries' headers are system headers, as in the CMake build: their own
# warnings are not this test's.
sed -i -e 's/\\>//g' -e 's/-I/-isystem /g' "$trabalho/flags"
# shellcheck disable=SC2046
"$computador_cxx" -std=c++20 -O2 -Wall -Wextra -Werror -I src -o "$c/pacote/tls_banco.exe" \
  tests/wine/tls_banco.cpp src/common/tls_banco.cpp $(cat "$trabalho/flags") ||
  computador_falha "tests/wine/tls_banco.cpp does not build with mingw-w64"

falhas=0
echo "TLS of the vendor's database links with Schannel, under Wine"
caso() {  # TEXT PORT MODE EXPECTED [CA]: EXPECTED is a pattern of the program's line
  local texto="$1" porta="$2" modo="$3" esperado="$4" saida
  shift 4
  saida="$(computador_executa 'C:\pacote\tls_banco.exe' 127.0.0.1 "$porta" "$modo" "$@" 2>&1 |
    tr -d '\r' | tail -n 1)" || true
  if [[ "$saida" == $esperado ]]; then
    echo "  ok: $texto: $saida"
  else
    echo "  FALHOU: $texto: $saida" >&2
    falhas=$((falhas + 1))
  fi
}
caso "offered, not required: encrypted" "$porta_cifrado" 1 'cifrado ?*'
caso "not offered, not required: plain, as before" "$porta_aberto" 1 'aberto'
caso "required, server without TLS: refused" "$porta_aberto" 2 \
  'recusado: *não oferece conexão criptografada (TLS)*'
caso "required, authority outside Windows' store: refused" "$porta_cifrado" 2 \
  'recusado: O certificado do servidor de banco de dados 127.0.0.1 foi recusado*'
# Wine's CertCreateCertificateChainEngine refuses the exclusive root store
# Schannel's libmariadb builds from a CA file: with ArquivoCA the link is
# refused under Wine, where Windows accepts it. Refused is still the safe side.
saida="$(computador_executa 'C:\pacote\tls_banco.exe' 127.0.0.1 "$porta_cifrado" 2 'C:\pacote\ca.pem' 2>&1 |
  tr -d '\r' | tail -n 1)" || true
case "$saida" in
  cifrado*) echo "  ok: required, authority of ArquivoCA: $saida" ;;
  *CertCreateCertificateChainEngine*) echo "  Wine differs from Windows: a CA file is refused by Wine's chain engine ($saida)" ;;
  *) echo "  FALHOU: required, authority of ArquivoCA: $saida" >&2; falhas=$((falhas + 1)) ;;
esac

if ((falhas)); then
  echo "tls_banco: $falhas check(s) failed" >&2
  exit 1
fi
echo "tls_banco: all checks passed"
