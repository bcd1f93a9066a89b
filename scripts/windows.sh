#!/usr/bin/env bash
# Builds Atualizador.exe for Windows with warnings as errors and lays out
# what is shipped:
#   build/windows-x64/pacote/   the 64-bit program, the one that runs here under Wine
#   build/windows-x86/pacote/   the 32-bit program, the one that is shipped
#   build/Atualizador-VERSION-win64.zip and -win32.zip, each folder zipped
#   build/windows-x64/assina/ and build/windows-x86/assina/, the vendor's
#   signing tool nortavo-assina.exe with its DLLs, zipped as
#   build/nortavo-assina-VERSION-win64.zip and -win32.zip
#
#   bash scripts/windows.sh [x64|x86]...   (both when none is named)
#
# The libraries come from scripts/windows-deps.sh (built once, then taken
# from its cache). Every DLL a folder needs is found from the imports of what
# is already in it, recursively; the build fails when an import is neither in
# the folder nor a DLL of Windows itself.
set -euo pipefail
cd "$(dirname "$0")/.."
raiz=$PWD

falha() {
  echo "windows: $*" >&2
  exit 1
}

# Windows' own DLLs are those Wine provides in their place, less the
# redistributable runtimes of Microsoft's compilers, which a Windows
# computer does not have unless some installer put them there. The 32-bit
# Windows has the same names; only Wine's 64-bit half is installed here.
dlls_do_windows() {
  local pasta=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows
  [ -d "$pasta" ] || falha "faltam as DLLs do Wine em $pasta: instale wine64 (bash scripts/install-deps.sh)"
  find "$pasta" -maxdepth 1 -iname '*.dll' -printf '%f\n' | tr '[:upper:]' '[:lower:]' |
    grep -Ev '^(msvc[pr][0-9].*|vcruntime.*|vcomp.*|concrt.*|mfc.*|atl[0-9].*|d3dx.*|d3dcompiler_.*|xinput.*|xaudio.*|x3daudio.*|xapofx.*)\.dll$'
}

# API sets (api-ms-win-*, ext-ms-win-*) are names the Windows loader maps
# to its own DLLs; they are never files.
do_windows() {
  case $1 in api-ms-win-*.dll | ext-ms-win-*.dll) return 0 ;; esac
  grep -qxF "$1" "$obra/dlls-windows.txt"
}

importacoes() {
  "$tri-objdump" -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr -d '\r'
}

# Copies into the folder's root every DLL the PE files in it import that is
# not Windows' own, looking in the prefix and in the compiler's runtime.
copiar_dependencias() {
  local pacote=$1 pendentes=() feitos=" " f dll achou pasta
  local -a busca=("$prefixo/bin" "$prefixo/lib" /usr/$tri/lib)
  busca+=(/usr/lib/gcc/$tri/*-posix)
  mapfile -t pendentes < <(find "$pacote" -iname '*.exe' -o -iname '*.dll')
  while ((${#pendentes[@]})); do
    f=${pendentes[0]}
    pendentes=("${pendentes[@]:1}")
    while read -r dll; do
      [ -n "$dll" ] || continue
      local chave=${dll,,}
      case $feitos in *" $chave "*) continue ;; esac
      feitos+="$chave "
      do_windows "$chave" && continue
      [ -n "$(find "$pacote" -maxdepth 1 -iname "$dll" -print -quit)" ] && continue
      achou=""
      for pasta in "${busca[@]}"; do
        achou=$(find "$pasta" -maxdepth 1 -iname "$dll" -print -quit 2>/dev/null)
        [ -n "$achou" ] && break
      done
      [ -n "$achou" ] || continue
      cp "$achou" "$pacote/"
      pendentes+=("$pacote/$(basename "$achou")")
    done < <(importacoes "$f")
  done
}

# The check that fails the build: every import of every PE file in the
# folder is either beside the program or one of Windows' own DLLs.
verificar_importacoes() {
  local pacote=$1 f dll erros=0
  while read -r f; do
    while read -r dll; do
      [ -n "$dll" ] || continue
      do_windows "${dll,,}" && continue
      [ -n "$(find "$pacote" -maxdepth 1 -iname "$dll" -print -quit)" ] && continue
      echo "windows: ${f#"$pacote"/} importa $dll, que não está na pasta nem é do Windows" >&2
      erros=1
    done < <(importacoes "$f")
  done < <(find "$pacote" -iname '*.exe' -o -iname '*.dll')
  return "$erros"
}

construir() {
  local nome=$1 arq bits
  case $nome in
    x64) arq=x86_64 bits=64 ;;
    x86) arq=i686 bits=32 ;;
  esac
  tri=$arq-w64-mingw32
  for f in "$tri-g++-posix" "$tri-objdump" "$tri-strip"; do
    command -v "$f" >/dev/null || falha "falta $f: instale g++-mingw-w64-${arq/_/-}-posix (bash scripts/install-deps.sh)"
  done
  command -v zip >/dev/null || falha "falta zip (bash scripts/install-deps.sh)"
  prefixo=$(bash scripts/windows-deps.sh "$arq" | sed -n "s/^prefix $tri //p" | tail -n 1)
  [ -d "$prefixo" ] || falha "as bibliotecas para $tri não foram construídas"

  local dir=build/windows-$nome
  obra=$dir/obra
  # Libraries of another key live in another prefix: a build tree made
  # against them would keep finding them in its cache.
  if [ "$(cat "$obra/prefixo.txt" 2>/dev/null)" != "$prefixo" ]; then
    rm -rf "$obra"
  fi
  mkdir -p "$obra"
  echo "$prefixo" >"$obra/prefixo.txt"
  PKG_CONFIG_LIBDIR=$prefixo/lib/pkgconfig PKG_CONFIG_PATH="" \
    cmake -S . -B "$obra" -G Ninja --toolchain "$raiz/cmake/mingw-w64-$arq.cmake" \
    -DATUALIZADOR_RAIZES_WINDOWS="$prefixo" -DATUALIZADOR_RUNTIME_DLL=ON -DCMAKE_PREFIX_PATH="$prefixo" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DATUALIZADOR_WERROR=ON -DATUALIZADOR_TESTES=OFF -DCMAKE_BUILD_TYPE=Release \
    "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" ${ATUALIZADOR_CCACHE:+-DCMAKE_CXX_COMPILER_LAUNCHER=ccache} \
    >"$obra/configuracao.log" || { cat "$obra/configuracao.log" >&2; falha "$nome: a configuração falhou"; }
  cmake --build "$obra" --target Atualizador credix nortavo-assina ${ATUALIZADOR_JOBS:+-j "$ATUALIZADOR_JOBS"}

  dlls_do_windows >"$obra/dlls-windows.txt"
  local pacote=$dir/pacote
  rm -rf "$pacote"
  mkdir -p "$pacote"
  cp "$obra/bin/Atualizador.exe" "$obra/bin/credix.dll" "$pacote/"
  # The plugins Qt loads by name from beside the program: the window system,
  # the native style, the MySQL driver, TLS and the picture formats.
  local plugin
  for plugin in platforms/qwindows styles/qwindowsvistastyle sqldrivers/qsqlmysql \
    tls/qschannelbackend imageformats/qjpeg imageformats/qgif; do
    [ -f "$prefixo/plugins/$plugin.dll" ] || falha "$nome: o Qt não tem o plugin $plugin.dll"
    mkdir -p "$pacote/${plugin%/*}"
    cp "$prefixo/plugins/$plugin.dll" "$pacote/${plugin%/*}/"
  done
  # Qt's own texts (buttons of message boxes, ...) in Portuguese, read from
  # translations/ beside the program.
  local qm=/usr/share/qt6/translations/qtbase_pt_BR.qm
  [ -f "$qm" ] || falha "falta $qm: instale qt6-translations-l10n"
  mkdir -p "$pacote/translations"
  cp "$qm" "$pacote/translations/"
  copiar_dependencias "$pacote"
  verificar_importacoes "$pacote" || falha "$nome: a pasta $pacote não está completa"
  # What is shipped carries no symbol tables: they are of no use to a user.
  find "$pacote" \( -iname '*.exe' -o -iname '*.dll' \) -exec "$tri-strip" --strip-unneeded {} +

  local versao zip
  versao=$(sed -n 's/^project(Atualizador VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
  zip=$raiz/build/Atualizador-$versao-win$bits.zip
  rm -f "$zip"
  (cd "$pacote" && zip -q -r -X "$zip" .)
  echo "windows: $nome: $pacote e $zip"

  # The vendor's signing tool in a package of its own: the customers' package
  # has no use for it, and the vendor's signing computer needs nothing of the
  # updater's.
  local assina=$dir/assina
  rm -rf "$assina"
  mkdir -p "$assina"
  cp "$obra/bin/nortavo-assina.exe" "$assina/"
  copiar_dependencias "$assina"
  verificar_importacoes "$assina" || falha "$nome: a pasta $assina não está completa"
  find "$assina" \( -iname '*.exe' -o -iname '*.dll' \) -exec "$tri-strip" --strip-unneeded {} +
  zip=$raiz/build/nortavo-assina-$versao-win$bits.zip
  rm -f "$zip"
  (cd "$assina" && zip -q -r -X "$zip" .)
  echo "windows: $nome: $assina e $zip"
}

alvos=("$@")
[ ${#alvos[@]} -gt 0 ] || alvos=(x64 x86)
for a in "${alvos[@]}"; do
  case $a in x64 | x86) ;; *) falha "alvo desconhecido: $a (x64 ou x86)" ;; esac
done
for a in "${alvos[@]}"; do
  construir "$a"
done
