#!/usr/bin/env bash
# Builds every library the Windows program needs, for each mingw-w64 target,
# from Debian's own source packages (apt-get source) and from nothing else:
# zlib, libdeflate, ISA-L, libzip, libsodium, the MariaDB client library and
# Qt 6 base cut to what the program uses.
#
#   bash scripts/windows-deps.sh [x86_64|i686]...   (both when none is named)
#
# Each target gets one prefix, with its pkg-config and CMake files, under
#   ${ATUALIZADOR_CACHE_WINDOWS:-/var/cache/atualizador-windows}/KEY/TRIPLET
# where KEY is made of the source packages' versions and the content of this
# script and of the toolchain files: a change to any of them builds anew, and
# a second run finds the finished prefix and only prints it. The last line
# printed for each target is "prefix TRIPLET PATH".
#   ATUALIZADOR_JOBS   parallel jobs (default: the number of processors)
set -euo pipefail
raiz=$(cd "$(dirname "$0")/.." && pwd)
cache=${ATUALIZADOR_CACHE_WINDOWS:-/var/cache/atualizador-windows}
jobs=${ATUALIZADOR_JOBS:-$(nproc)}
pacotes=(zlib libdeflate libisal libzip libsodium mariadb qt6-base)
hospedeiro_qt=/usr/lib/x86_64-linux-gnu/cmake

falha() {
  echo "windows-deps: $*" >&2
  exit 1
}

# The cross compilers and the host Qt tools are Debian packages
# (scripts/install-deps.sh); say which one is missing instead of failing later.
verificar_ferramentas() {
  local arq=$1 f
  for f in "$arq-w64-mingw32-gcc-posix" "$arq-w64-mingw32-g++-posix" "$arq-w64-mingw32-windres" \
    "$arq-w64-mingw32-ar" "$arq-w64-mingw32-objdump" "$arq-w64-mingw32-nm" "$arq-w64-mingw32-dlltool"; do
    command -v "$f" >/dev/null || falha "falta o compilador mingw-w64 ($f): instale g++-mingw-w64-${arq/_/-}-posix"
  done
  for f in cmake ninja make nasm perl autoreconf libtoolize dpkg-source pkg-config; do
    command -v "$f" >/dev/null || falha "falta $f (bash scripts/install-deps.sh)"
  done
  [ -x /usr/lib/qt6/libexec/moc ] || falha "faltam as ferramentas do Qt do hospedeiro (qt6-base-dev-tools)"
}

# apt-get source needs a deb-src entry; the machine's own suites are added
# once, from Debian's archive only.
garantir_fontes_debian() {
  if apt-get source --print-uris -qq zlib >/dev/null 2>&1 \
    && [ -n "$(apt-get source --print-uris -qq zlib 2>/dev/null)" ]; then
    return
  fi
  local suite
  suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
  [ -n "$suite" ] || falha "não sei a versão do Debian desta máquina (/etc/os-release)"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo tee /etc/apt/sources.list.d/atualizador-fontes.sources >/dev/null <<EOF
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $suite $suite-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: $suite-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  $sudo apt-get update -qq
}

# The .dsc apt-get source would fetch names the version it builds.
versao_fonte() {
  apt-get source --print-uris -qq "$1" 2>/dev/null | grep -o "'[^']*\.dsc'" | head -1 |
    sed -e "s/'//g" -e 's/%2[bB]/+/g' -e 's/%3[aA]/:/g' -e 's|.*/||' -e "s/^$1_//" -e 's/\.dsc$//'
}

# One unpacked tree per package and key, shared by the targets.
desempacotar() {
  local pacote=$1 versao=$2 destino=$3
  [ -f "$destino/.desempacotado" ] && return
  rm -rf "$destino"
  mkdir -p "$cache/fontes"
  (cd "$cache/fontes" && [ -f "${pacote}_$versao.dsc" ] ||
    apt-get source --download-only -qq "$pacote" >/dev/null 2>&1) ||
    falha "apt-get source $pacote falhou"
  [ -f "$cache/fontes/${pacote}_$versao.dsc" ] || falha "apt-get source não trouxe ${pacote}_$versao.dsc"
  # apt has checked the files against the archive's signed index; the
  # signature check of dpkg-source, without Debian's keyring, only warns.
  dpkg-source -q -x "$cache/fontes/${pacote}_$versao.dsc" "$destino" >"$cache/fontes/$pacote.log" 2>&1 ||
    { cat "$cache/fontes/$pacote.log" >&2; falha "dpkg-source -x $pacote falhou"; }
  if [ "$pacote" = mariadb ]; then
    # Only its client library is built: the server's tree is most of the
    # unpacked size.
    find "$destino" -mindepth 1 -maxdepth 1 ! -name libmariadb ! -name debian -exec rm -rf {} +
    # mysql_load_plugin is defined __stdcall but declared without: a
    # variadic function is cdecl whatever it says, which MSVC accepts and the
    # 32-bit gcc rejects as conflicting types. The definition now says so.
    perl -0pi -e 's/\* STDCALL\n(mysql_load_plugin\(MYSQL \*mysql, const char \*name, int type, int argc, \.\.\.\))/*\n$1/' \
      "$destino/libmariadb/libmariadb/ma_client_plugin.c.in"
  fi
  touch "$destino/.desempacotado"
}

cmake_alvo() {
  cmake -G Ninja --toolchain "$raiz/cmake/mingw-w64-$arq.cmake" \
    -DATUALIZADOR_RAIZES_WINDOWS="$prefixo" -DATUALIZADOR_RUNTIME_DLL=ON -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefixo" -DCMAKE_PREFIX_PATH="$prefixo" "$@"
}

# Debian's zlib tree has no Windows makefile: its library is a handful of C
# files, compiled here as a static library.
construir_zlib() {
  local f=$fontes/zlib c
  mkdir -p "$obra/zlib"
  for c in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast \
    inflate inftrees trees uncompr zutil; do
    echo "$tri-gcc-posix -O2 -D_LARGEFILE64_SOURCE=1 -I$f -c $f/$c.c -o $obra/zlib/$c.o"
  done | xargs -P "$jobs" -I{} sh -c {}
  rm -f "$prefixo/lib/libz.a"
  mkdir -p "$prefixo/lib"
  "$tri-ar" rcs "$prefixo/lib/libz.a" "$obra"/zlib/*.o
  install -D -m644 -t "$prefixo/include" "$f/zlib.h" "$f/zconf.h"
  local v
  v=$(sed -n 's/^#define ZLIB_VERSION "\(.*\)"/\1/p' "$f/zlib.h")
  escrever_pc zlib zlib "$v" "-lz" "" ""
}

# Writes PREFIX/lib/pkgconfig/NAME.pc for libraries whose Windows build
# does not write one.
escrever_pc() {
  mkdir -p "$prefixo/lib/pkgconfig"
  cat >"$prefixo/lib/pkgconfig/$1.pc" <<EOF
prefix=$prefixo
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: $2
Description: $2 for $tri
Version: $3
Libs: -L\${libdir} $4
Libs.private: $5
Cflags: -I\${includedir}$6
EOF
}

construir_libdeflate() {
  local f=$fontes/libdeflate
  rm -rf "$obra/libdeflate" && cp -a "$f" "$obra/libdeflate"
  make -C "$obra/libdeflate" -j"$jobs" CC="$tri-gcc-posix" AR="$tri-ar" \
    libdeflatestatic.lib
  install -D -m644 "$obra/libdeflate/libdeflatestatic.lib" "$prefixo/lib/libdeflate.a"
  install -D -m644 "$f/libdeflate.h" "$prefixo/include/libdeflate.h"
  local v
  v=$(sed -n 's/^#define LIBDEFLATE_VERSION_STRING[[:space:]]*"\(.*\)"/\1/p' "$f/libdeflate.h")
  escrever_pc libdeflate libdeflate "$v" "-ldeflate" "" ""
}

# ISA-L's assembly builds for 64-bit Windows with nasm (its arch=mingw),
# and picks the processor's best code at run time. It has none for 32-bit
# Windows: that target takes the portable C code (arch=noarch), whose byte
# swaps are defined for 64-bit Windows only, so gcc's are named.
construir_libisal() {
  local f=$fontes/libisal
  rm -rf "$obra/libisal" && cp -a "$f" "$obra/libisal"
  if [ "$arq" = x86_64 ]; then
    make -C "$obra/libisal" -f Makefile.unx -j"$jobs" arch=mingw host_cpu=x86_64 \
      CC="$tri-gcc-posix" AR="$tri-ar" AS=nasm DEBUG= lib
  else
    make -C "$obra/libisal" -f Makefile.unx -j"$jobs" arch=noarch host_cpu=base_aliases \
      CC="$tri-gcc-posix" AR="$tri-ar" DEBUG= \
      CFLAGS_noarch="-D'isal_bswap16(x)=__builtin_bswap16(x)' -D'isal_bswap32(x)=__builtin_bswap32(x)' -D'isal_bswap64(x)=__builtin_bswap64(x)'" lib
  fi
  install -D -m644 "$obra/libisal/bin/isa-l.a" "$prefixo/lib/libisal.a"
  mkdir -p "$prefixo/include/isa-l"
  cp "$f"/include/*.h "$prefixo/include/isa-l/"
  escrever_pc libisal libisal "${versoes[libisal]%-*}" "-lisal" "" ""
}

construir_libzip() {
  cmake_alvo -S "$fontes/libzip" -B "$obra/libzip" -DBUILD_SHARED_LIBS=OFF \
    -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DENABLE_OPENSSL=OFF \
    -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_COMMONCRYPTO=OFF \
    -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF \
    -DZLIB_LIBRARY="$prefixo/lib/libz.a" -DZLIB_INCLUDE_DIR="$prefixo/include"
  cmake --build "$obra/libzip" -j"$jobs"
  cmake --install "$obra/libzip"
  # Only a static libzip is built: what it needs from zlib and Windows'
  # crypto goes with it for every consumer.
  sed -i -e 's/^Libs:\(.*\)/Libs:\1 -lz -lbcrypt -ladvapi32/' -e '/^Libs.private/d' \
    -e '/^Requires/d' "$prefixo/lib/pkgconfig/libzip.pc"
  grep -q '^Cflags:.*ZIP_STATIC' "$prefixo/lib/pkgconfig/libzip.pc" ||
    sed -i 's/^Cflags:\(.*\)/Cflags:\1 -DZIP_STATIC/' "$prefixo/lib/pkgconfig/libzip.pc"
}

construir_libsodium() {
  local f=$obra/libsodium
  rm -rf "$f" && cp -a "$fontes/libsodium" "$f"
  (cd "$f" && autoreconf -fi &&
    ./configure -q --host="$tri" --prefix="$prefixo" --disable-shared --enable-static \
      --disable-dependency-tracking CC="$tri-gcc-posix" &&
    make -j"$jobs" && make install)
  grep -q 'SODIUM_STATIC' "$prefixo/lib/pkgconfig/libsodium.pc" ||
    sed -i 's/^Cflags:\(.*\)/Cflags:\1 -DSODIUM_STATIC/' "$prefixo/lib/pkgconfig/libsodium.pc"
}

# The client library under Qt's MySQL driver and the program: one DLL, so
# that both share it; TLS through Windows' own Schannel.
construir_mariadb() {
  cmake_alvo -S "$fontes/mariadb/libmariadb" -B "$obra/mariadb" -DWITH_SSL=SCHANNEL \
    -DWITH_UNIT_TESTS=OFF -DWITH_CURL=OFF -DWITH_EXTERNAL_ZLIB=ON \
    -DZLIB_LIBRARY="$prefixo/lib/libz.a" -DZLIB_INCLUDE_DIR="$prefixo/include" \
    -DCLIENT_PLUGIN_DIALOG=STATIC -DCLIENT_PLUGIN_MYSQL_CLEAR_PASSWORD=STATIC \
    -DCLIENT_PLUGIN_CACHING_SHA2_PASSWORD=STATIC -DCLIENT_PLUGIN_SHA256_PASSWORD=STATIC \
    -DCLIENT_PLUGIN_CLIENT_ED25519=STATIC -DCLIENT_PLUGIN_MYSQL_OLD_PASSWORD=STATIC \
    -DCLIENT_PLUGIN_AUTH_GSSAPI_CLIENT=OFF -DCLIENT_PLUGIN_REMOTE_IO=OFF \
    -DCLIENT_PLUGIN_ZSTD=OFF -DCLIENT_PLUGIN_REPLICATION=OFF \
    -DINSTALL_LIBDIR=lib -DINSTALL_INCLUDEDIR=include/mariadb -DINSTALL_BINDIR=bin \
    -DINSTALL_PLUGINDIR=lib/plugin
  cmake --build "$obra/mariadb" -j"$jobs"
  cmake --install "$obra/mariadb"
  mkdir -p "$prefixo/bin"
  [ -f "$prefixo/bin/libmariadb.dll" ] || mv "$prefixo/lib/libmariadb.dll" "$prefixo/bin/"
  # The DLL is libmariadb.dll; its import library keeps the usual -lmariadb.
  mv "$prefixo/lib/liblibmariadb.dll.a" "$prefixo/lib/libmariadb.dll.a"
  if [ "$arq" = i686 ]; then
    importacao_mariadb_i686
  fi
  # Only the DLL: a static copy in the program beside the driver's DLL would
  # make two client libraries in one process.
  rm -f "$prefixo/lib/libmariadbclient.a" "$prefixo/lib/mariadbclient.a"
  escrever_pc libmariadb libmariadb "${versoes[mariadb]}" "-lmariadb" "" " -I\${includedir}/mariadb"
}

# On 32-bit Windows the client library's functions are __stdcall and its
# DLL exports them by their plain names, as MSVC does; the import library
# the linker made knows only the plain names, while callers ask for
# name@bytes. A new one maps each decorated name, taken from the library's
# own objects, to the plain export (dlltool --kill-at).
importacao_mariadb_i686() {
  local om=$obra/mariadb nome tipo simbolo
  "$tri-nm" -g --defined-only "$om/libmariadb/libmariadbclient.a" 2>/dev/null |
    awk 'NF == 3 {print $2, $3}' >"$om/simbolos.txt"
  {
    echo "LIBRARY libmariadb.dll"
    echo "EXPORTS"
    "$tri-objdump" -p "$prefixo/bin/libmariadb.dll" |
      sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p' |
      while read -r nome; do
        simbolo=""
        read -r tipo simbolo < <(grep -E " _$nome(@[0-9]+)?\$" "$om/simbolos.txt" | head -n 1)
        [ -n "$simbolo" ] || { echo "libmariadb.dll exporta $nome, que os objetos não definem" >&2; exit 1; }
        case $tipo in T | t) echo "${simbolo#_}" ;; *) echo "${simbolo#_} DATA" ;; esac
      done
  } >"$om/libmariadb-i686.def"
  "$tri-dlltool" -k -d "$om/libmariadb-i686.def" -D libmariadb.dll -l "$prefixo/lib/libmariadb.dll.a"
}

# Qt base, cut to the modules and features the program uses: the host's
# own Qt tools (same version) do the code generation. Debian's tarball has
# no wintab (no tablet events); the Windows plugin of 6.4.2 needs OpenGL
# (kept dynamic) and, with Direct2D off, GDI's font database.
construir_qt() {
  cmake_alvo -S "$fontes/qt6-base" -B "$obra/qt" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="$hospedeiro_qt" \
    -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
    -DFEATURE_tabletevent=OFF \
    -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF \
    -DFEATURE_sql_sqlite=OFF -DFEATURE_sql_odbc=OFF -DFEATURE_sql_psql=OFF \
    -DFEATURE_sql_db2=OFF -DFEATURE_sql_ibase=OFF -DFEATURE_sql_oci=OFF -DFEATURE_sql_mysql=ON \
    -DMySQL_INCLUDE_DIR="$prefixo/include/mariadb" -DMySQL_LIBRARY="$prefixo/lib/libmariadb.dll.a" \
    -DFEATURE_openssl=OFF -DFEATURE_schannel=ON -DFEATURE_gssapi=OFF -DFEATURE_brotli=OFF \
    -DFEATURE_libproxy=OFF -DFEATURE_zstd=OFF -DFEATURE_icu=OFF -DFEATURE_glib=OFF \
    -DFEATURE_vulkan=OFF -DFEATURE_direct2d=OFF -DFEATURE_directwrite3=OFF \
    -DFEATURE_freetype=OFF -DFEATURE_fontconfig=OFF \
    -DFEATURE_http=OFF -DFEATURE_networkdiskcache=OFF -DFEATURE_networklistmanager=OFF \
    -DFEATURE_sctp=OFF -DFEATURE_dtls=OFF -DFEATURE_ocsp=OFF \
    -DFEATURE_pdf=OFF -DFEATURE_textodfwriter=OFF -DFEATURE_textmarkdownreader=OFF \
    -DFEATURE_textmarkdownwriter=OFF -DFEATURE_undocommand=OFF \
    -DFEATURE_calendarwidget=OFF -DFEATURE_mdiarea=OFF -DFEATURE_wizard=OFF \
    -DFEATURE_fontdialog=OFF -DFEATURE_colordialog=OFF -DFEATURE_graphicsview=OFF \
    -DFEATURE_style_fusion=OFF -DFEATURE_datetimeedit=OFF -DFEATURE_lcdnumber=OFF \
    -DFEATURE_dial=OFF -DFEATURE_keysequenceedit=OFF -DFEATURE_splashscreen=OFF \
    -DFEATURE_fontcombobox=OFF -DFEATURE_columnview=OFF -DFEATURE_toolbox=OFF \
    -DFEATURE_systemtrayicon=OFF -DFEATURE_sessionmanager=OFF \
    -DFEATURE_topleveldomain=OFF -DFEATURE_localserver=OFF -DFEATURE_dnslookup=OFF \
    -DFEATURE_islamiccivilcalendar=OFF -DFEATURE_jalalicalendar=OFF \
    -DFEATURE_sharedmemory=OFF -DFEATURE_systemsemaphore=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF \
    -DFEATURE_system_jpeg=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_doubleconversion=OFF \
    -DFEATURE_ico=OFF -DFEATURE_pkg_config=OFF
  cmake --build "$obra/qt" -j"$jobs"
  cmake --install "$obra/qt"
}

construir_alvo() {
  arq=$1
  tri=$arq-w64-mingw32
  prefixo=$base/$tri
  obra=$base/obra-$tri
  if [ -f "$prefixo/.completo" ]; then
    echo "prefix $tri $prefixo"
    return
  fi
  verificar_ferramentas "$arq"
  mkdir -p "$prefixo" "$obra"
  local passo inicio rc
  for passo in zlib libdeflate libisal libzip libsodium mariadb qt; do
    [ -f "$prefixo/.feito-$passo" ] && continue
    inicio=$SECONDS
    echo "windows-deps: $tri: $passo" >&2
    set +e
    (set -e && "construir_$passo") >"$obra/$passo.log" 2>&1
    rc=$?
    set -e
    if [ "$rc" != 0 ]; then
      tail -n 40 "$obra/$passo.log" >&2
      falha "$tri: a construção de $passo falhou (registro em $obra/$passo.log)"
    fi
    touch "$prefixo/.feito-$passo"
    echo "windows-deps: $tri: $passo em $((SECONDS - inicio)) s" >&2
  done
  rm -rf "$obra"
  touch "$prefixo/.completo"
  echo "prefix $tri $prefixo"
}

alvos=("$@")
[ ${#alvos[@]} -gt 0 ] || alvos=(x86_64 i686)
for a in "${alvos[@]}"; do
  case $a in x86_64 | i686) ;; *) falha "alvo desconhecido: $a (x86_64 ou i686)" ;; esac
done

garantir_fontes_debian
declare -A versoes
chave_texto=$(cat "$0" "$raiz"/cmake/mingw-w64-*.cmake | sha256sum | cut -c1-64)
for p in "${pacotes[@]}"; do
  v=$(versao_fonte "$p")
  [ -n "$v" ] || falha "apt-get source não encontra $p"
  versoes[$p]=$v
  chave_texto+=" $p=$v"
done
chave=$(echo "$chave_texto" | sha256sum | cut -c1-16)
base=$cache/$chave
fontes=$base/fontes
mkdir -p "$fontes" || falha "não consigo criar $fontes"
# Runs for different targets may go side by side: the shared sources are
# unpacked under a lock, and each target builds under its own.
exec 8>"$base/.fontes.trava"
flock 8
for p in "${pacotes[@]}"; do
  desempacotar "$p" "${versoes[$p]}" "$fontes/$p"
done
flock -u 8
for a in "${alvos[@]}"; do
  exec 9>"$base/.$a.trava"
  flock 9
  construir_alvo "$a"
  flock -u 9
done
