#!/usr/bin/env bash
# Benchmarks of the archive helpers and the download client against the
# standard tools, side by side on the same data:
#   packing a folder of about 1 GiB of mixed files    vs  zip -r -6 (Info-ZIP)
#   unpacking that archive                           vs  unzip
#   downloading a 1 GiB file from a loopback server   vs  curl
# Prints wall seconds and peak memory of each (GNU time), and the ratios.
#   bench/run.sh [SIZE_MIB]      (default 1024)
# With BENCH_DIR set, the machine, the data and the results stay in that folder.
#   bench/run.sh scripts [STATEMENTS]   the script runner against the mariadb
#                                       client instead (bench/scripts.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = scripts ]; then
  shift
  exec bash bench/scripts.sh "$@"
fi
bash scripts/install-deps.sh
tamanho="${1:-1024}"
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DATUALIZADOR_BENCH=ON >/dev/null
cmake --build build-bench --target bench_atualizador >/dev/null
bin="$PWD/build-bench/bin/bench_atualizador"

if [ -n "${BENCH_DIR:-}" ]; then
  m="$BENCH_DIR"
  rm -rf "$m" && mkdir -p "$m"
  trap 'kill $servidor_pid 2>/dev/null || true' EXIT
else
  m="$(mktemp -d /tmp/bench-atualizador.XXXXXX)"
  trap 'kill $servidor_pid 2>/dev/null || true; rm -rf "$m"' EXIT
fi
mkdir -p "$m/drive_c/Nortavo/dwd" "$m/drive_c/dados" "$m/vendedor/Nortavo/upd"
printf '[system]\nfree_bytes_c=-1\n' > "$m/machine.ini"

echo "Generating ${tamanho} MiB of mixed files..."
python3 - "$m/drive_c/dados" "$tamanho" <<'PY'
import os, random, sys
raiz, total = sys.argv[1], int(sys.argv[2]) << 20
random.seed(7)
palavras = [b"cliente", b"produto", b"nota", b"estoque", b"venda", b"compra", b"caixa", b"pedido"]
feito, n = 0, 0
while feito < total:
    pasta = os.path.join(raiz, "pasta%02d" % (n % 17))
    os.makedirs(pasta, exist_ok=True)
    tipo = n % 3
    if tipo == 0:   # incompressible: packed images, archives
        dados = os.urandom(random.randint(256 << 10, 8 << 20))
    elif tipo == 1:  # database-like text
        linhas = [b"%d;%s;%d;%.2f\n" % (i, random.choice(palavras), random.randint(1, 99999), random.random() * 1000)
                  for i in range(random.randint(2000, 60000))]
        dados = b"".join(linhas)
    else:            # small program and report files
        dados = os.urandom(random.randint(1 << 10, 64 << 10)) + bytes(random.randint(1 << 10, 256 << 10))
    dados = dados[: total - feito]
    with open(os.path.join(pasta, "arquivo%05d.dat" % n), "wb") as f:
        f.write(dados)
    feito += len(dados)
    n += 1
print("%d files" % n)
PY
head -c "$((tamanho << 20))" /dev/urandom > "$m/vendedor/Nortavo/upd/grande.bin"

porta_arquivo="$m/porta"
python3 scripts/servidor_http.py "$m/vendedor" > "$porta_arquivo" &
servidor_pid=$!
for i in $(seq 1 40); do [ -s "$porta_arquivo" ] && break; sleep 0.25; done
url="http://127.0.0.1:$(head -1 "$porta_arquivo")"
printf '[ATUALIZADOR]\r\nUrlDownload=%s\r\n' "$url" > "$m/drive_c/Nortavo/Atualizador.ini"

medir() {  # LABEL COMMAND...: prints "seconds peak_kib"
  /usr/bin/time -f '%e %M' -o "$m/tempo" "${@:2}" >/dev/null 2>&1 || echo "$1 failed" >&2
  tail -1 "$m/tempo"
}
linha() {  # NAME OURS THEIRS
  awk -v n="$1" -v a="$2" -v b="$3" 'BEGIN {
    split(a, x, " "); split(b, y, " ");
    printf "%-12s updater %7.2f s %7.1f MiB | tool %7.2f s %7.1f MiB | time ratio %.2f\n",
      n, x[1], x[2] / 1024, y[1], y[2] / 1024, (y[1] > 0 ? x[1] / y[1] : 0) }'
}

sync
nosso="$(medir pack "$bin" "$m" compactar 'C:\dados' 'C:\nosso.zip')"
deles="$(cd "$m/drive_c" && medir pack zip -r -q -6 "$m/drive_c/deles.zip" dados)"
linha "pack" "$nosso" "$deles"
nosso="$(medir unpack "$bin" "$m" descompactar 'C:\deles.zip' 'C:\nosso_dir')"
mkdir -p "$m/drive_c/deles_dir"
deles="$(medir unpack unzip -q -o "$m/drive_c/deles.zip" -d "$m/drive_c/deles_dir")"
linha "unpack" "$nosso" "$deles"
nosso="$(medir download "$bin" "$m" baixar grande.bin)"
deles="$(medir download curl -s -o "$m/curl.bin" "$url/Nortavo/upd/grande.bin")"
linha "download" "$nosso" "$deles"
cmp -s "$m/drive_c/Nortavo/dwd/grande.bin" "$m/vendedor/Nortavo/upd/grande.bin" && echo "download verified"
diff -rq "$m/drive_c/nosso_dir/dados" "$m/drive_c/dados" >/dev/null && echo "unpacked tree verified"
