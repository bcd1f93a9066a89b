#!/usr/bin/env bash
# Builds the updater, a demo machine in demo/ and the vendor's download server,
# and starts the updater's window there; it ends offering "Nova versão
# disponível" with the button "Atualizar". Without a display (or with
# DEMO_SEM_TELA=1) it runs the window on a virtual display (Xvfb), presses
# "Atualizar" itself, saves a screenshot of each stage row as it runs and of
# the end into demo/capturas, and prints the update log.
#   --antiga  an old installation instead: the 4.1 server as the service "MySQL"
#             and company databases at 3.09.04, which the update moves to the
#             5.7 server (with the vendor's packages of scripts/pacotes_vendedor.sh)
#   --windows the same demo with the Windows program (build/windows-x64/pacote,
#             built by scripts/windows.sh x64; DEMO_PACOTE names another) under Wine: a Wine prefix
#             in demo/wine is the computer, its service MySQL57 runs the MariaDB
#             server through Wine's service manager (tests/wine/computador.sh);
#             the screenshots go to demo/capturas-windows
set -euo pipefail
antiga=0
windows=0
for opcao in "$@"; do
  case "$opcao" in
    --antiga) antiga=1 ;;
    --windows) windows=1 ;;
    *) echo "usage: demo.sh [--antiga | --windows]" >&2; exit 2 ;;
  esac
done
if ((antiga && windows)); then
  echo "demo.sh: the old installation's 4.1 server is not made for the Windows computer" >&2
  exit 2
fi
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
senha="K71m58T42w93"

# The installation before the update: an older NorComanda, report layouts with
# a customer's own, and pictures still kept as files (converted at 3.25.00.00).
#   prepara_instalacao BASE SQL_CLIENT...
prepara_instalacao() {
  local base="$1"
  shift
  cp tests/fixtures/pe/versao_1_0_0_0.exe "$base/NorComanda.exe"
  mkdir -p "$base/reports/vendas/personalizados" "$base/fotos"
  printf 'layout pedido 25.01\r\n' > "$base/reports/vendas/pedido.fr3"
  printf 'pedido da loja\r\n' > "$base/reports/vendas/personalizados/pedido_loja.fr3"
  python3 - "$base/fotos" <<'PY'
import struct, sys, zlib
pasta = sys.argv[1]
def pixel(x, y, w, h):
    return (40 + 180 * x // w, 90 + 120 * y // h, 200 - 120 * x // w)
def png(nome, w, h):
    linhas = b"".join(b"\0" + b"".join(bytes(pixel(x, y, w, h)) for x in range(w)) for y in range(h))
    def bloco(t, d):
        return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xFFFFFFFF)
    with open(f"{pasta}/{nome}", "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + bloco(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
                + bloco(b"IDAT", zlib.compress(linhas)) + bloco(b"IEND", b""))
def bmp(nome, w, h):
    passo = (w * 3 + 3) & ~3
    dados = b"".join(b"".join(bytes(reversed(pixel(x, h - 1 - y, w, h))) for x in range(w)).ljust(passo, b"\0")
                     for y in range(h))
    cab = struct.pack("<2sIHHI", b"BM", 54 + len(dados), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(dados), 2835, 2835, 0, 0)
    with open(f"{pasta}/{nome}", "wb") as f:
        f.write(cab + info + dados)
png("pao.png", 800, 600)
png("bebidas.png", 100, 80)
bmp("cliente.bmp", 400, 100)
PY
  for banco in nortavo_loja nortavo_matriz; do
    "$@" "$banco" -e "
      insert into tabprodutos (CODPRODUTO, DESCRICAO, FOTO) values (1, 'Pão', 'C:\\\\Nortavo\\\\fotos\\\\pao.png');
      insert into tabgruposproduto (CODGRUPO, FOTO) values (1, 'C:\\\\Nortavo\\\\fotos\\\\bebidas.png');
      insert into tabfotocli (CODFOTO, PATH) values (1, 'C:\\\\Nortavo\\\\fotos\\\\cliente.bmp');"
  done
}
# The vendor's signing tool and the demo's own key (made by the build) run here.
build="${DEMO_BUILD:-build}"  # another build folder may be named
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
if ((windows)); then
  cmake --build "$build" --target nortavo-assina chave-demo
  # The Windows computer: a Wine prefix with the Windows program's package.
  source tests/wine/computador.sh
  computador_ferramentas
  # Another package folder may be named; otherwise the 64-bit one is built.
  if [ -n "${DEMO_PACOTE:-}" ]; then
    bin="$(realpath "$DEMO_PACOTE")"
  else
    bash scripts/windows.sh x64
    bin="$PWD/build/windows-x64/pacote"
  fi
  maquina="$PWD/demo/wine"
else
  cmake --build "$build" --target Atualizador maquina credix nortavo-assina chave-demo
  export MAQUINA_BIN="$(realpath -m "$build")/bin/maquina"
  bin="$build/bin"
  maquina="$PWD/demo/maquina"
fi
vendedor="$PWD/demo/vendedor"

# The vendor: two pending versions with scripts, a module archive, the report
# archive and a library for the system folder (see scripts/vendedor.sh).
bash scripts/vendedor.sh "$vendedor" --bin "$bin" >/dev/null
opcoes_mundo=()
if [ "$antiga" = 1 ]; then
  bash scripts/pacotes_vendedor.sh "$vendedor" >/dev/null
  opcoes_mundo=(--mysql-version 4.1.29 --installed-version 30904)
fi
# The release, packages included, is signed with the demo's own key (made by the build).
"$build/bin/nortavo-assina" publica "$vendedor" "$build/demo/chave-demo" >/dev/null
porta_arquivo="$(mktemp)"
python3 scripts/servidor_http.py "$vendedor" > "$porta_arquivo" &
servidor_pid=$!
for i in $(seq 1 40); do [ -s "$porta_arquivo" ] && break; sleep 0.25; done
url="http://127.0.0.1:$(head -1 "$porta_arquivo")"
rm -f "$porta_arquivo"

if ((windows)); then
  para_maquina() { computador_encerrar; }
  trap 'para_maquina; kill $servidor_pid 2>/dev/null || true' EXIT
  # Wine's desktop keeps the display its first program found: without a
  # display of the user's, the virtual one starts before the computer.
  if [ -z "${DISPLAY:-}" ] || [ -n "${CI:-}" ] || [ -n "${DEMO_SEM_TELA:-}" ]; then
    computador_display
    xvfb_pid=$computador_xvfb_pid
    sem_tela=1
  fi
  computador_apagar "$maquina"
  computador_criar "$maquina" "$bin" "$url"
else
  para_maquina() { bash scripts/world.sh stop "$maquina" >/dev/null 2>&1 || true; }
  bash scripts/world.sh create "$maquina" --recreate --exe "$bin/Atualizador.exe" --url "$url" \
    "${opcoes_mundo[@]}" >/dev/null
  trap 'para_maquina; kill $servidor_pid 2>/dev/null || true' EXIT
fi

base="$maquina/drive_c/Nortavo"
# The demo's computer trusts the demo's key instead of the vendor's.
printf 'ChavesPublicas=%s\r\n' "$(cat "$build/demo/chave-demo.pub")" >> "$base/Atualizador.ini"
prepara_instalacao "$base" mariadb --no-defaults --socket="$maquina/run/mysql.sock" -uroot -p"$senha"

# The vendor's online database and the lumber marketplace on the same server,
# reached through credix.dll; nortavo_matriz is a lumber yard. An old
# installation's server is replaced by the update, so it has none.
[ "$antiga" = 1 ] || bash scripts/relatorios_vendedor.sh preparar "$maquina" "$bin" nortavo_matriz
if ((windows)); then
  # Windows reaches the server over TCP, on the port of the Wine computer's server.
  sed -i "s/^portDB=.*/portDB=$computador_porta\r/" "$base/credix.ini"
  printf 'Porta=%s\r\n' "$computador_porta" >> "$base/Atualizador.ini"
fi

if ((windows)); then
  echo "Demo computer (Wine prefix): $maquina, service MySQL57 in Wine's service manager"
else
  echo "Demo machine: $maquina"
fi
echo "  C:\\Nortavo            -> $base"
if [ "$antiga" = 1 ]; then
  echo "  service MySQL (MariaDB reporting 4.1.29), databases nortavo_loja and nortavo_matriz at 3.09.04"
else
  echo "  service MySQL57 (MariaDB reporting 5.7.38), databases nortavo_loja and nortavo_matriz at 25.01.000"
fi
echo "Vendor's download server: $url (files in $vendedor/Nortavo/upd), offering 3.24.00.00 and 3.25.00.00"

atualizador() {
  if ((windows)); then
    (cd "$base" && LC_ALL=pt_BR.UTF-8 exec "$computador_wine" 'C:\Nortavo\Atualizador.exe')
  else
    "$base/Atualizador.exe"
  fi
}
if [ -z "${sem_tela:-}" ] && [ -n "${DISPLAY:-}" ] && [ -z "${CI:-}" ] && [ -z "${DEMO_SEM_TELA:-}" ]; then
  atualizador
  exit 0
fi

capturas="$PWD/demo/capturas"
((windows)) && capturas="$PWD/demo/capturas-windows"
rm -rf "$capturas" && mkdir -p "$capturas"
log_do_dia() { cat "$base"/logs/atualizador/*.txt 2>/dev/null | iconv -f cp1252 -t utf-8; }
no_log() { log_do_dia | grep -Fq "$1"; }
if [ -z "${sem_tela:-}" ]; then
  numero_arquivo="$(mktemp)"
  Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$numero_arquivo" 2>/dev/null &
  xvfb_pid=$!
  for i in $(seq 1 40); do [ -s "$numero_arquivo" ] && break; sleep 0.25; done
  numero="$(tr -d '[:space:]' < "$numero_arquivo")"
  rm -f "$numero_arquivo"
  export DISPLAY=":$numero" QT_QPA_PLATFORM=xcb
fi
atualizador 2>/dev/null &
pid=$!
trap 'kill $pid 2>/dev/null || true; para_maquina; kill $xvfb_pid 2>/dev/null || true; kill $servidor_pid 2>/dev/null || true' EXIT
janela=""
for i in $(seq 1 240); do
  janela="$(xdotool search --name '^Atualiza.* de Sistema' 2>/dev/null | head -1 || true)"
  [ -n "$janela" ] && break
  sleep 0.25
done
captura() {
  [ "${DEMO_CAPTURAS:-1}" = 0 ] && return 0
  import -window "$janela" "$capturas/$1.png"
  echo "  $capturas/$1.png"
}

# The verification ends on its own, offering the new version.
for i in $(seq 1 120); do no_log 'Processando XML de atualização (Ok)' && break; sleep 0.5; done
sleep 2
echo "Screenshots:"
captura 0-nova-versao

# "Atualizar": the button sits in the bottom notebook, centred (Wine without a
# window manager draws no frame: its window is the inside, as Qt's own is).
xdotool mousemove --window "$janela" 264 426 click 1
# One screenshot as each stage row starts running, one at the end.
etapas=(
  "1-download|Iniciando o download dos arquivos de atualização."
  "2-servicos|Parando o serviço:"
  "3-backup|Iniciando o backup da atualização."
)
[ "$antiga" = 1 ] && etapas+=("3b-mysql57|Iniciando processo de instalação do MySQL 5.7")
etapas+=("4-scripts|Atualizando o banco de dados")
for etapa in "${etapas[@]}"; do
  for i in $(seq 1 600); do no_log "${etapa#*|}" && break; sleep 0.1; done
  captura "${etapa%%|*}"
done
for i in $(seq 1 1200); do no_log 'Atualização concluída.' && break; sleep 0.25; done
sleep 1
captura 5-concluida
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
if [ "$antiga" = 0 ]; then
  echo "Reports received by the vendor (bash scripts/relatorios_vendedor.sh listar ${maquina#"$PWD/"}):"
  bash scripts/relatorios_vendedor.sh listar "$maquina"
fi
echo
echo "Update log:"
log_do_dia
