#!/usr/bin/env bash
# How long the business stands still during a whole update, side by side:
#   referência         the demo's release (scripts/vendedor.sh): nothing large to download
#   sem antecipado     the same release with a server package of PARADA_MIB MiB (default
#                      1024), [ATUALIZADOR] DownloadAntecipado=0: the run fetches it
#   com antecipado     the same, DownloadAntecipado=1: the offer is shown, the package
#                      downloads in the background, and "Atualizar" is pressed only once
#                      the log says "Download antecipado concluído"
# The vendor's folder is served on loopback by nginx with `limit_rate 12500k` (a link of
# about 100 Mbit/s). Each row runs on a new demo machine (scripts/world.sh, the demo's key
# and the vendor's online database of scripts/relatorios_vendedor.sh), the updater's window
# on a virtual display, driven as scripts/demo.sh drives it.
#
# The downtime runs from the terminals' release to the services running again:
#   release   the update log's last "listando quantidade de conexões existentes" line
#             before the services stop (the run goes on as soon as the list is empty);
#   running   the machine's service record: the first moment the database service,
#             stopped by the run, reports running (state 4) again.
# Both are taken on the host's clock, in milliseconds, while the run goes (the log itself
# has whole seconds). The download stage's own time is shown beside it.
#
#   bench/parada.sh      PARADA_MIB=N (package size), PARADA_CPUS=LIST (taskset cores of
#                        the updater and the server it starts; default the last two),
#                        BENCH_BUILD (build folder, default build-bench)
# A build without the background download gives the third row the same run as the second.
set -euo pipefail
cd "$(dirname "$0")/.."
raiz="$PWD"
bash scripts/install-deps.sh
source bench/construcao.sh
constroi_bench Atualizador maquina credix nortavo-assina chave-demo
bin="$raiz/$construcao/bin"
export MAQUINA_BIN="$bin/maquina"
mib="${PARADA_MIB:-1024}"
nucleos="$(nproc)"
cpus="${PARADA_CPUS:-$((nucleos > 1 ? nucleos - 2 : 0))-$((nucleos - 1))}"
senha="K71m58T42w93"
antecipado_existe=0
grep -rqF "Download antecipado concluído" src && antecipado_existe=1

trabalho="$raiz/$construcao/parada"
dados="$raiz/$construcao/dados-parada"
maquina="$trabalho/maquina"
base="$maquina/drive_c/Nortavo"
mkdir -p "$trabalho" "$dados"
pacote="$dados/pacote_servidor_${mib}M.bin"
if [ ! -f "$pacote" ]; then
  echo "Generating the ${mib} MiB server package (once, in $dados)..."
  head -c "$((mib << 20))" /dev/urandom > "$pacote.tmp" && mv "$pacote.tmp" "$pacote"
fi

# Two vendor folders, each signed with the demo's key: the demo's release, and the
# same release with the package in its last version (a hard link, not a copy).
vendedor_ref="$trabalho/vendedor-ref"
vendedor_pac="$trabalho/vendedor-pacote"
bash scripts/vendedor.sh "$vendedor_ref" --bin "$bin" >/dev/null
bash scripts/vendedor.sh "$vendedor_pac" --bin "$bin" >/dev/null
ln -f "$pacote" "$vendedor_pac/Nortavo/upd/pacote_servidor.bin"
python3 - "$vendedor_pac/Nortavo/upd/nvtrrupd00.xml" "$(stat -c %s "$pacote")" <<'PY'
import sys
caminho, tamanho = sys.argv[1], sys.argv[2]
texto = open(caminho, encoding="utf-8").read()
linha = (f"    <ARQUIVOS><NOME>pacote_servidor.bin</NOME><DESTINO>P</DESTINO>"
         f"<TAMANHO>{tamanho}</TAMANHO></ARQUIVOS>\n")
fim = texto.rindex("  </VERSAO>")
open(caminho, "w", encoding="utf-8").write(texto[:fim] + linha + texto[fim:])
PY
for v in "$vendedor_ref" "$vendedor_pac"; do
  "$bin/nortavo-assina" publica "$v" "$construcao/demo/chave-demo" >/dev/null
done

pids=()
encerra() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  bash scripts/world.sh stop "$maquina" >/dev/null 2>&1 || true
}
trap encerra EXIT

# The throttled link: nginx in the foreground, one process, on a free loopback port.
#   servidor_limitado VENDOR_DIR   sets $url and $nginx_pid
servidor_limitado() {
  local porta conf="$trabalho/nginx"
  porta="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
  mkdir -p "$conf/tmp"
  cat > "$conf/nginx.conf" <<CONF
daemon off;
master_process off;
error_log $conf/error.log;
pid $conf/nginx.pid;
events { worker_connections 64; }
http {
  access_log $conf/access.log;
  client_body_temp_path $conf/tmp/body;
  proxy_temp_path $conf/tmp/proxy;
  fastcgi_temp_path $conf/tmp/fastcgi;
  uwsgi_temp_path $conf/tmp/uwsgi;
  scgi_temp_path $conf/tmp/scgi;
  default_type application/octet-stream;
  server {
    listen 127.0.0.1:$porta;
    root $1;
    limit_rate 12500k;
  }
}
CONF
  nginx -p "$conf" -e "$conf/error.log" -c "$conf/nginx.conf" &
  nginx_pid=$!
  pids+=("$nginx_pid")
  url="http://127.0.0.1:$porta"
  for i in $(seq 1 40); do curl -sf -o /dev/null "$url/Nortavo/upd/atualizador.xml" && return 0; sleep 0.1; done
  echo "parada.sh: nginx did not start (see $conf/error.log)" >&2
  exit 1
}

# One virtual display for every row.
numero_arquivo="$(mktemp)"
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$numero_arquivo" 2>/dev/null &
pids+=($!)
for i in $(seq 1 40); do [ -s "$numero_arquivo" ] && break; sleep 0.25; done
export DISPLAY=":$(tr -d '[:space:]' < "$numero_arquivo")" QT_QPA_PLATFORM=xcb
rm -f "$numero_arquivo"

log_do_dia() { cat "$base"/logs/atualizador/*.txt 2>/dev/null | iconv -f cp1252 -t utf-8; }
no_log() { log_do_dia | grep -Fq "$1"; }
espera_log() {  # TEXT SECONDS
  for ((i = 0; i < $2 * 4; i++)); do no_log "$1" && return 0; sleep 0.25; done
  return 1
}

# One row: a new machine, the updater up to its offer, "Atualizar", the end.
#   linha NAME VENDOR_DIR ANTECIPADO   writes the marks to $trabalho/NAME.marcas
linha() {
  local nome="$1" vendedor="$2" antecipado="$3" marcas="$trabalho/$1.marcas"
  servidor_limitado "$vendedor"
  bash scripts/world.sh create "$maquina" --recreate --exe "$bin/Atualizador.exe" --url "$url" >/dev/null
  printf 'ChavesPublicas=%s\r\nDownloadAntecipado=%s\r\n' "$(cat "$construcao/demo/chave-demo.pub")" \
    "$antecipado" >> "$base/Atualizador.ini"
  bash scripts/relatorios_vendedor.sh preparar "$maquina" "$bin" nortavo_matriz >/dev/null

  # Stamps every new log line and every change of the database service's state.
  python3 - "$base/logs/atualizador" "$maquina" "$MAQUINA_BIN" "$marcas" <<'PY' &
import glob, os, subprocess, sys, time
pasta, maquina, ferramenta, saida = sys.argv[1:]
lidos, fim, estado = {}, None, None
with open(saida, "w", encoding="utf-8") as out:
    while fim is None or time.time() < fim:
        agora = int(time.time() * 1000)
        novo = subprocess.run([ferramenta, maquina, "service", "state", "MySQL57"],
                              capture_output=True, text=True).stdout.strip()
        if novo != estado:
            estado = novo
            out.write(f"{agora}\tservico\t{novo}\n")
        for arquivo in sorted(glob.glob(os.path.join(pasta, "*.txt"))):
            with open(arquivo, "rb") as f:
                f.seek(lidos.get(arquivo, 0))
                dados = f.read()
            corte = dados.rfind(b"\n") + 1
            lidos[arquivo] = lidos.get(arquivo, 0) + corte
            for texto in dados[:corte].decode("cp1252").splitlines():
                out.write(f"{agora}\tlog\t{texto}\n")
                if "Atualização concluída" in texto and fim is None:
                    fim = time.time() + 1
        out.flush()
        time.sleep(0.05)
PY
  local vigia=$!
  pids+=("$vigia")
  taskset -c "$cpus" "$base/Atualizador.exe" 2>/dev/null &
  local programa=$!
  pids+=("$programa")
  local janela=""
  for i in $(seq 1 240); do
    janela="$(xdotool search --name '^Atualiza.* de Sistema' 2>/dev/null | head -1 || true)"
    [ -n "$janela" ] && break
    sleep 0.25
  done
  espera_log 'Processando XML de atualização (Ok)' 120 ||
    { echo "parada.sh: $nome: no offer (see $base/logs/atualizador)" >&2; exit 1; }
  sleep 2
  if [ "$antecipado" = 1 ] && ((antecipado_existe)); then
    # A generous bound: four times the link's time for the package, and two minutes.
    espera_log 'Download antecipado concluído' $((mib * 4 / 12 + 120)) ||
      { echo "parada.sh: $nome: the background download did not finish" >&2; exit 1; }
  fi
  xdotool mousemove --window "$janela" 264 426 click 1
  espera_log 'Atualização concluída' $((mib * 4 / 12 + 600)) ||
    { echo "parada.sh: $nome: the run did not end (see $base/logs/atualizador)" >&2; exit 1; }
  wait "$vigia" 2>/dev/null || true
  kill "$programa" 2>/dev/null || true
  wait "$programa" 2>/dev/null || true
  kill "$nginx_pid" 2>/dev/null || true
  wait "$nginx_pid" 2>/dev/null || true
  bash scripts/world.sh stop "$maquina" >/dev/null 2>&1 || true
  echo "  $nome: done"
}

echo "Package ${mib} MiB, link limit_rate 12500k, updater on cores $cpus"
linha referencia "$vendedor_ref" 0
linha sem-antecipado "$vendedor_pac" 0
linha com-antecipado "$vendedor_pac" 1

python3 - "$trabalho" "$antecipado_existe" <<'PY'
import os, re, sys
pasta, antecipado_existe = sys.argv[1], sys.argv[2] == "1"
def mede(nome):
    marcas = []
    for registro in open(os.path.join(pasta, nome + ".marcas"), encoding="utf-8"):
        t, tipo, texto = registro.rstrip("\n").split("\t", 2)
        marcas.append((int(t), tipo, texto))
    def primeira(padrao, depois=0):
        return next((t for t, tipo, x in marcas if tipo == "log" and t >= depois and re.search(padrao, x)), None)
    parada = primeira(r"Parando o serviço: ")
    if parada is None:
        sys.exit(f"{nome}: the run never stopped the services")
    soltura = max(t for t, tipo, x in marcas
                  if tipo == "log" and t <= parada and "listando quantidade de conexões existentes" in x)
    parou = next(t for t, tipo, x in marcas if tipo == "servico" and t >= parada and x != "4")
    volta = next((t for t, tipo, x in marcas if tipo == "servico" and t > parou and x == "4"), None)
    if volta is None:
        sys.exit(f"{nome}: the database service never ran again")
    download = primeira(r"Iniciando o download dos arquivos de atualização\.", soltura)
    return (volta - soltura) / 1000, ((parada - download) / 1000 if download else 0.0)
linhas = [("referência (nada a baixar)", "referencia"),
          ("sem antecipado (=0)", "sem-antecipado"),
          ("com antecipado (=1)", "com-antecipado")]
medidas = {n: mede(n) for _, n in linhas}
ref = medidas["referencia"][0]
print(f"{'':<28}{'parada (s)':>11}{'download (s)':>14}{'× referência':>14}")
for rotulo, n in linhas:
    parada, download = medidas[n]
    print(f"{rotulo:<28}{parada:>11.2f}{download:>14.2f}{parada / ref:>14.2f}")
razao = medidas["com-antecipado"][0] / ref
print(f"meta: com antecipado ≤ 1,10 × referência: {razao:.2f} "
      f"({'atingida' if razao <= 1.10 else 'não atingida'})")
if not antecipado_existe:
    print("this build has no background download: the third row is a run like the second")
PY
