#!/usr/bin/env bash
# The vendor's signing tool for Windows under Wine, from its own package
# (build/windows-x64/assina, built by scripts/windows.sh), copied alone into a
# Wine prefix so that every DLL it needs must come with it:
#
#   tests/wine/assina.sh [PACKAGE]     PACKAGE: build/windows-x64/assina
#
# "chave" makes a key pair at a Windows path, the secret key's access list
# giving no one but its owner (and the system) any access; "publica" signs a small
# download server's root: each manifest's signature verifies with the public
# key printed (openssl, Ed25519), the key's id is the one of that key, every
# listed file carries its size and SHA-256. A folder whose manifest lists a
# missing file is refused and left as it was. The secret key made on
# Windows signs with the Linux tool too.
set -euo pipefail
raiz="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$raiz"
# shellcheck source=tests/wine/computador.sh
source tests/wine/computador.sh

pacote="$(realpath -m "${1:-build/windows-x64/assina}")"
[ -x "$computador_wine" ] || computador_falha "missing: Wine's 64-bit loader $computador_wine (Debian package wine64)"
"$computador_wine" --version >/dev/null 2>&1 ||
  computador_falha "Wine does not run: '$computador_wine --version' failed"
command -v openssl >/dev/null || computador_falha "missing: openssl (Debian package openssl)"
[ -f "$pacote/nortavo-assina.exe" ] ||
  computador_falha "no Windows signing tool in $pacote (nortavo-assina.exe): build it with 'bash scripts/windows.sh'"
linux="$raiz/build/bin/nortavo-assina"
command -v "$computador_cxx" >/dev/null ||
  computador_falha "missing: the mingw-w64 compiler $computador_cxx (Debian package g++-mingw-w64-x86-64-posix)"
[ -x "$linux" ] || computador_falha "no $linux: build the project first (cmake --build build)"

trabalho="$(realpath -m "${ATUALIZADOR_WINE_DIR:-build/wine}")/assina"
rm -rf "$trabalho"
mkdir -p "$trabalho"
prefixo="$trabalho/prefixo"
computador_env "$prefixo"
encerra() { WINEPREFIX="$prefixo" "$computador_wineserver" -k 2>/dev/null || true; }
trap encerra EXIT
c="$prefixo/drive_c"

falhas=0
confere() {  # TEXT COMMAND...: one check, its outcome printed
  local texto="$1"
  shift
  if "$@"; then
    echo "  ok: $texto"
  else
    echo "  FALHOU: $texto" >&2
    falhas=$((falhas + 1))
  fi
}

# The tool, as a vendor runs it on Windows: from its folder, with Windows paths.
assina() { computador_executa 'C:\assina\nortavo-assina.exe' "$@"; }

# The prefix boots on its first program; the tool then goes in alone.
computador_executa cmd /c exit >/dev/null 2>&1 || true
mkdir -p "$c/assina"
cp -r "$pacote"/. "$c/assina/"

# A small release: the update manifest lists one module archive; the
# updater's package and the database server's package are beside it.
lancamento() {
  local r="$1"
  mkdir -p "$r/Nortavo/upd" "$r/nortdownloads"
  printf '<?xml version="1.0"?>\r\n<ATUALIZADOR>\r\n  <Versao>9.9.9.9</Versao>\r\n</ATUALIZADOR>\r\n' \
    >"$r/Nortavo/upd/atualizador.xml"
  printf '<?xml version="1.0"?>\r\n<ATUALIZACOES>\r\n <VERSAO>\r\n  <NUMERO>2503000</NUMERO>\r\n  <ARQUIVOS>\r\n   <NOME>Vendas.zip</NOME>\r\n  </ARQUIVOS>\r\n </VERSAO>\r\n</ATUALIZACOES>\r\n' \
    >"$r/Nortavo/upd/nvtrrupd00.xml"
  printf 'modulo de vendas\n' >"$r/Nortavo/upd/Vendas.zip"
  printf 'atualizador novo\n' >"$r/Nortavo/upd/Renovix.zip"
  head -c 100000 /dev/urandom >"$r/nortdownloads/MySQL57.zip"
}

# Verifies FILE.sig against FILE with the base64 public key PUB: the id is
# the first 16 hex digits of the key's SHA-256, the signature Ed25519.
assinatura_confere() {
  local arquivo="$1" pub="$2" tipo id sig
  read -r tipo id sig <"$arquivo.sig" || return 1
  [ "$tipo" = nortavo-ed25519 ] || { echo "    tipo: $tipo" >&2; return 1; }
  [ "$id" = "$(printf '%s' "$pub" | base64 -d | sha256sum | cut -c1-16)" ] || { echo "    id: $id" >&2; return 1; }
  { printf '302a300506032b6570032100' | xxd -r -p; printf '%s' "$pub" | base64 -d; } >"$trabalho/pub.der"
  openssl pkey -pubin -inform DER -in "$trabalho/pub.der" -out "$trabalho/pub.pem" 2>/dev/null || return 1
  printf '%s' "$sig" | base64 -d >"$trabalho/sig.bin"
  openssl pkeyutl -verify -pubin -inkey "$trabalho/pub.pem" -rawin -in "$arquivo" \
    -sigfile "$trabalho/sig.bin" >/dev/null
}

# The manifest lists FILE with its size and SHA-256.
lista_com_soma() {
  local manifesto="$1" arquivo="$2" tamanho soma
  tamanho=$(stat -c %s "$arquivo")
  soma=$(sha256sum "$arquivo" | cut -d' ' -f1)
  tr -d '\r\n ' <"$manifesto" | grep -q "$tamanho</[A-Za-z]*>[^/]*<SHA256>$soma</SHA256>" ||
    { echo "    $manifesto sem $tamanho e $soma" >&2; return 1; }
}

echo "nortavo-assina.exe under Wine ($pacote)"
mkdir -p "$c/chaves"
saida_chave="$(assina chave 'C:\chaves\fornecedor.chave' 2>&1)" || {
  echo "$saida_chave" >&2
  computador_falha "nortavo-assina.exe chave failed"
}
publica="$(printf '%s' "$saida_chave" | tr -d '\r' | tail -n 1)"
confere "chave: the public key printed is the one of fornecedor.chave.pub" \
  test "$publica" = "$(tr -d '\r\n' <"$c/chaves/fornecedor.chave.pub")"
confere "chave: the public key is 32 bytes of base64" \
  test "$(printf '%s' "$publica" | base64 -d 2>/dev/null | wc -c)" = 32
# Everyone (WD), Users (BU), Authenticated Users (AU) and Guests (BG)
# have no entry on the secret key.
"$computador_cxx" -std=c++20 -O2 -Wall -Wextra -Werror -municode -static \
  -o "$trabalho/acesso.exe" tests/wine/acesso_arquivo.cpp -ladvapi32 ||
  computador_falha "tests/wine/acesso_arquivo.cpp does not build with mingw-w64"
acesso="$(computador_executa "$trabalho/acesso.exe" 'C:\chaves\fornecedor.chave' | tr -d '\r')"
echo "    fornecedor.chave: $acesso"
so_o_dono() { [[ "$acesso" == D:* ]] && ! grep -Eq ';;;(WD|BU|AU|BG)\)' <<<"$acesso"; }
confere "chave: the secret key is readable by its owner only" so_o_dono
secreta="$(sha256sum <"$c/chaves/fornecedor.chave")"
if assina chave 'C:\chaves\fornecedor.chave' >/dev/null 2>&1; then
  confere "chave: an existing key is never overwritten" false
else
  confere "chave: an existing key is never overwritten" \
    test "$secreta" = "$(sha256sum <"$c/chaves/fornecedor.chave")"
fi

lancamento "$c/servidor"
saida_publica="$(assina publica 'C:\servidor' 'C:\chaves\fornecedor.chave' --validade 30 2>&1)" || {
  echo "$saida_publica" >&2
  computador_falha "nortavo-assina.exe publica failed"
}
upd="$c/servidor/Nortavo/upd"
for m in atualizador.xml nvtrrupd00.xml; do
  confere "publica: $m.sig verifies with the public key" assinatura_confere "$upd/$m" "$publica"
done
confere "publica: nvtrrupd00.xml lists Vendas.zip with its size and SHA-256" \
  lista_com_soma "$upd/nvtrrupd00.xml" "$upd/Vendas.zip"
confere "publica: atualizador.xml lists Renovix.zip with its size and SHA-256" \
  lista_com_soma "$upd/atualizador.xml" "$upd/Renovix.zip"
confere "publica: atualizador.xml lists nortdownloads/MySQL57.zip with its size and SHA-256" \
  lista_com_soma "$upd/atualizador.xml" "$c/servidor/nortdownloads/MySQL57.zip"
confere "publica: publication 1, valid for 30 days, said in Portuguese" \
  grep -q "nvtrrupd00.xml: publicação 1, válido até $(date -u -d '+30 days' +%Y-%m-%d)" \
  <<<"$(printf '%s' "$saida_publica" | tr -d '\r')"
saida_publica="$(assina publica 'C:\servidor' 'C:\chaves\fornecedor.chave' 2>&1)"
confere "publica again: the publication number grows" \
  grep -q "<PUBLICACAO>2</PUBLICACAO>" "$upd/nvtrrupd00.xml"

# A listed file that is missing: refused, nothing written.
lancamento "$c/incompleto"
rm "$c/incompleto/Nortavo/upd/Vendas.zip"
antes="$(cd "$c/incompleto" && find . -type f -exec sha256sum {} + | sort)"
if saida="$(assina publica 'C:\incompleto' 'C:\chaves\fornecedor.chave' 2>&1)"; then
  confere "publica refuses a folder whose manifest lists a missing file" false
else
  confere "publica refuses a folder whose manifest lists a missing file, naming it" \
    grep -q 'Vendas.zip' <<<"$saida"
fi
confere "the refused folder is left as it was" \
  test "$antes" = "$(cd "$c/incompleto" && find . -type f -exec sha256sum {} + | sort)"

# The key made on Windows is the same kind of file on Linux.
lancamento "$trabalho/linux"
publica_linux() { "$linux" publica "$trabalho/linux" "$c/chaves/fornecedor.chave" >/dev/null; }
confere "the Windows secret key signs with the Linux tool" publica_linux
confere "and that signature verifies with the same public key" \
  assinatura_confere "$trabalho/linux/Nortavo/upd/nvtrrupd00.xml" "$publica"

if ((falhas)); then
  echo "assina: $falhas check(s) failed" >&2
  exit 1
fi
echo "assina: all checks passed"
