#!/usr/bin/env bash
# The download client against curl, both fetching the same file from nginx
# on loopback (a Python server is slower than either client and would hide
# the difference). Three runs each, in turn; prints the medians of wall
# seconds and peak memory (GNU time), their ratio, the core count and the
# sha256 check of both copies.
#   bench/download.sh [SIZE_MIB]      (default 1024)
# BENCH_RODADAS=N takes the medians of N runs instead of 3.
# With BENCH_UM_NUCLEO=1, the server and both clients share one core
# (taskset), to see how each scales without the second core.
# With BENCH_DIR set, the machine, the file and the results stay in that folder.
set -euo pipefail
cd "$(dirname "$0")/.."
tamanho="${1:-1024}"
rodadas="${BENCH_RODADAS:-3}"
nucleo=()
[ "${BENCH_UM_NUCLEO:-0}" = 1 ] && nucleo=(taskset -c 0)

if ! command -v nginx >/dev/null && [ ! -x /usr/sbin/nginx ]; then
  apt-get install -y --no-install-recommends nginx-light >/dev/null ||
    { apt-get update >/dev/null && apt-get install -y --no-install-recommends nginx-light >/dev/null; }
fi
nginx_bin="$(command -v nginx || echo /usr/sbin/nginx)"
source bench/construcao.sh
constroi_bench bench_atualizador
bin="$PWD/$construcao/bin/bench_atualizador"

if [ -n "${BENCH_DIR:-}" ]; then
  m="$BENCH_DIR/download"
  rm -rf "$m" && mkdir -p "$m"
  trap '[ -f "$m/nginx.pid" ] && kill "$(cat "$m/nginx.pid")" 2>/dev/null || true' EXIT
else
  m="$(mktemp -d /tmp/bench-download.XXXXXX)"
  trap '[ -f "$m/nginx.pid" ] && kill "$(cat "$m/nginx.pid")" 2>/dev/null || true; rm -rf "$m"' EXIT
fi
# nginx's workers drop to an unprivileged account when started as root:
# everything they serve must be readable by anyone.
chmod 755 "$m"
mkdir -p "$m/maquina/drive_c/Nortavo/dwd" "$m/www/Nortavo/upd" "$m/nginx-tmp"
chmod -R a+rX "$m/www"
printf '[system]\nfree_bytes_c=-1\n' > "$m/maquina/machine.ini"
head -c "$((tamanho << 20))" /dev/urandom > "$m/www/Nortavo/upd/grande.bin"
chmod 644 "$m/www/Nortavo/upd/grande.bin"
original="$(sha256sum < "$m/www/Nortavo/upd/grande.bin" | cut -d' ' -f1)"

porta="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
cat > "$m/nginx.conf" <<CONF
daemon on;
worker_processes 1;
pid $m/nginx.pid;
error_log $m/nginx-error.log;
events { worker_connections 64; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  client_body_temp_path $m/nginx-tmp;
  proxy_temp_path $m/nginx-tmp;
  fastcgi_temp_path $m/nginx-tmp;
  uwsgi_temp_path $m/nginx-tmp;
  scgi_temp_path $m/nginx-tmp;
  types { application/octet-stream bin; }
  server { listen 127.0.0.1:$porta; root $m/www; }
}
CONF
"${nucleo[@]}" "$nginx_bin" -p "$m" -c "$m/nginx.conf" 2>/dev/null
url="http://127.0.0.1:$porta"
for i in $(seq 1 40); do curl -s -o /dev/null "$url/" -r 0-0 && break; sleep 0.25; done
printf '[ATUALIZADOR]\r\nUrlDownload=%s\r\n' "$url" > "$m/maquina/drive_c/Nortavo/Atualizador.ini"

nosso="$m/maquina/drive_c/Nortavo/dwd/grande.bin"
deles="$m/curl.bin"
medir() {  # COMMAND...: appends "seconds peak_kib" to $m/tempos
  "${nucleo[@]}" /usr/bin/time -f '%e %M' -o "$m/tempo" "$@" >/dev/null 2>&1 || echo "failed: $*" >&2
  tail -1 "$m/tempo"
}
: > "$m/nossos"
: > "$m/deles"
for r in $(seq 1 "$rodadas"); do
  rm -f "$nosso" "$deles"
  medir "$bin" "$m/maquina" baixar grande.bin >> "$m/nossos"
  rm -f "$deles"
  medir curl -s -o "$deles" "$url/Nortavo/upd/grande.bin" >> "$m/deles"
done
mediana() { sort -n -k"$2" "$1" | awk -v c="$2" '{ v[NR] = $c } END { print v[int((NR + 1) / 2)] }'; }
tn="$(mediana "$m/nossos" 1)"; mn="$(mediana "$m/nossos" 2)"
td="$(mediana "$m/deles" 1)"; md="$(mediana "$m/deles" 2)"
verificado="FAILED"
[ "$(sha256sum < "$nosso" | cut -d' ' -f1)" = "$original" ] &&
  [ "$(sha256sum < "$deles" | cut -d' ' -f1)" = "$original" ] && verificado="ok"
nucleos="$(nproc) cores"
[ ${#nucleo[@]} -gt 0 ] && nucleos="1 of $(nproc) cores (taskset)"
awk -v n="$tamanho" -v c="$nucleos" -v r="$rodadas" -v tn="$tn" -v mn="$mn" -v td="$td" -v md="$md" \
    -v ln="$(cut -d' ' -f1 "$m/nossos" | xargs)" -v ld="$(cut -d' ' -f1 "$m/deles" | xargs)" \
    -v v="$verificado" 'BEGIN {
  printf "download %d MiB from nginx on loopback, %s, median of %d runs\n", n, c, r
  printf "  updater %7.2f s %7.1f MiB   (runs: %s)\n", tn, mn / 1024, ln
  printf "  curl    %7.2f s %7.1f MiB   (runs: %s)\n", td, md / 1024, ld
  printf "  time ratio updater/curl %.2f   sha256 %s\n", (td > 0 ? tn / td : 0), v }'
[ "$verificado" = ok ]
