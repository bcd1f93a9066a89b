#!/usr/bin/env bash
# The updater against the standard tools, side by side on the same data, in
# one command, on the cores it was given (taskset -c ... bash bench/run.sh):
#   packing a company database folder of about 1 GiB    vs  zip -r -6 (Info-ZIP)
#                                                        vs  pigz -6 -p N (tar of the folder)
#   unpacking our archive                                vs  unzip
#   the limit: one core's libdeflate level-6 deflate and inflate rates
#   (libdeflate-gzip on the tar) times the cores, and for unpacking the disk's
#   write rate too (the slower of the two is the limit), and our ratio to it
#   then bench/download.sh (download vs curl) and bench/scripts.sh (script
#   runner vs the mariadb client), when present.
# Each group runs REPS times in turn (ours, then the tools); the medians of
# wall time and our peak memory (GNU time) are printed, with the ratios run by
# run (median and min-max), the archive sizes, the cores, and the checks that
# the outputs are the same.
#   bench/run.sh [--um]          --um (or WORKERS=1): our packing and unpacking
#                                on one thread, for the scaling figure
#   bench/run.sh scripts [N]     only the script runner (bench/scripts.sh)
#   SO_ARQUIVOS=1 bench/run.sh   the archives only; REPS=N runs of each (default 3)
# BENCH_BUILD names another build folder than build-bench (bench/construcao.sh).
# The data is made once and kept in BENCH_DATA (default build-bench/dados-bench):
# MyISAM tables (.frm/.MYD/.MYI) of many sizes with one table file of 320 MiB,
# rows of numbers and text; real JPEG and PNG photos drawn by ImageMagick
# (a few distinct pictures, copied under many names); program files.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = scripts ]; then
  shift
  exec bash bench/scripts.sh "$@"
fi
workers="${WORKERS:-}"
if [ "${1:-}" = --um ]; then workers=1; fi
reps="${REPS:-3}"
bash scripts/install-deps.sh
source bench/construcao.sh
constroi_bench bench_atualizador
bin="$PWD/$construcao/bin/bench_atualizador"
dados="${BENCH_DATA:-$PWD/$construcao/dados-bench}"

if [ ! -f "$dados/pronto" ]; then
  echo "Generating the company folder (once, in $dados)..."
  rm -rf "$dados" && mkdir -p "$dados"
  python3 - "$dados" <<'PY'
import os, random, struct, sys
raiz = sys.argv[1]
random.seed(7)
nomes = [b"ANTONIO", b"MARIA", b"JOSE", b"ANA", b"FRANCISCO", b"JULIANA", b"PAULO", b"MARCOS",
         b"ADRIANA", b"LUCAS", b"PEDRO", b"ALINE", b"CARLOS", b"FERNANDA", b"RAFAEL", b"BRUNA"]
sobrenomes = [b"SILVA", b"SANTOS", b"OLIVEIRA", b"SOUZA", b"RODRIGUES", b"FERREIRA", b"ALVES",
              b"PEREIRA", b"LIMA", b"GOMES", b"COSTA", b"RIBEIRO", b"MARTINS", b"CARVALHO"]
produtos = [b"PARAFUSO", b"TABUA PINUS", b"CIMENTO CP2", b"TELHA", b"PREGO 17X27", b"VIGA",
            b"CAIBRO", b"RIPA", b"COMPENSADO", b"MDF BRANCO", b"TINTA ACRILICA", b"VERNIZ"]
cidades = [b"CURITIBA", b"LONDRINA", b"MARINGA", b"CASCAVEL", b"PONTA GROSSA", b"JOINVILLE"]

def linha(i):
    # A fixed-length MyISAM row: numbers, dates, decimals and space-padded text.
    return b"".join([
        b"\x00", struct.pack("<IIi", i, random.randint(1, 99999), random.randint(-5000, 500000)),
        (random.choice(nomes) + b" " + random.choice(sobrenomes) + b" " +
         random.choice(sobrenomes)).ljust(60),
        random.choice(produtos).ljust(40),
        random.choice(cidades).ljust(30),
        b"%04d-%02d-%02d" % (random.randint(2005, 2024), random.randint(1, 12), random.randint(1, 28)),
        struct.pack("<d", round(random.random() * 10000, 2)),
        b"%014d" % random.randint(0, 99999999999999),
    ])

# Rows are drawn from a pool far larger than deflate's window, so a table
# compresses like a real one and not like a repeated line.
reserva = [linha(i) for i in range(120000)]

def tabela(pasta, nome, tamanho_myd):
    n = max(1, tamanho_myd // len(reserva[0]))
    with open(os.path.join(pasta, nome + ".MYD"), "wb") as f:
        feitas = 0
        while feitas < n:
            k = min(200000, n - feitas)
            f.write(b"".join(random.choices(reserva, k=k)))
            feitas += k
    with open(os.path.join(pasta, nome + ".MYI"), "wb") as f:
        # Index pages: sorted keys and row pointers.
        chaves = sorted(random.randint(0, 1 << 30) for _ in range(max(64, n // 4)))
        f.write(bytes(1024) + b"".join(struct.pack(">II", c, 8 * j) for j, c in enumerate(chaves)))
    with open(os.path.join(pasta, nome + ".frm"), "wb") as f:
        f.write(b"\xfe\x01\x0a\x0c" + bytes(60) + nome.encode().ljust(64, b"\x00") +
                b"".join(b"campo%03d\x00" % c + bytes(random.randint(4, 12)) for c in range(40)) +
                bytes(8192))

total = 0
for empresa in ("nortavo_matriz", "nortavo_loja"):
    pasta = os.path.join(raiz, "data", empresa)
    os.makedirs(pasta)
    for t in range(70):
        tamanho = random.choice([4 << 10, 40 << 10, 300 << 10, 2 << 20, 9 << 20])
        if t < 3:
            tamanho = 60 << 20
        tabela(pasta, "tab%03d" % t, tamanho)
tabela(os.path.join(raiz, "data", "nortavo_matriz"), "tabmovestoque", 320 << 20)
programas = os.path.join(raiz, "data", "programas")
os.makedirs(programas)
for p in range(30):
    # Code and resources: some of it compresses, some does not.
    with open(os.path.join(programas, "Modulo%02d.exe" % p), "wb") as f:
        f.write(b"MZ" + bytes(126) + os.urandom(random.randint(200, 900) << 10) +
                b"".join(random.choices(reserva, k=random.randint(2000, 9000))))
PY
  fotos="$dados/data/fotos"
  mkdir -p "$fotos/modelos"
  for i in $(seq 1 12); do
    convert -seed "$i" -size 2000x1500 plasma:fractal -blur 0x1 -quality 92 "$fotos/modelos/foto$i.jpg"
  done
  for i in 1 2 3; do
    convert -seed "$((i + 50))" -size 900x700 plasma:fractal "$fotos/modelos/desenho$i.png"
  done
  n=0
  while [ "$(du -sm "$fotos" | cut -f1)" -lt 230 ]; do
    for f in "$fotos"/modelos/*; do
      n=$((n + 1))
      cp "$f" "$fotos/produto$(printf %04d $n).${f##*.}"
    done
  done
  rm -rf "$fotos/modelos"
  touch "$dados/pronto"
fi

m="$(mktemp -d "${TMPDIR:-/tmp}/bench-arquivos.XXXXXX")"
trap 'rm -rf "$m"' EXIT
mkdir -p "$m/drive_c"
printf '[system]\nfree_bytes_c=-1\n' > "$m/machine.ini"
ln -s "$dados/data" "$m/drive_c/dados"
# The same folder as one tar, for pigz and for the limit figures (made once).
tar_dados="$dados/dados.tar"
if [ ! -f "$tar_dados" ] || [ "$dados/pronto" -nt "$tar_dados" ]; then
  (cd "$dados/data" && tar cf "$tar_dados.tmp" .) && mv "$tar_dados.tmp" "$tar_dados"
fi

# The cores this run was given (taskset), and one of them for the limit.
nucleos="$(nproc)"
cpus="$(python3 -c 'import os; print(",".join(map(str, sorted(os.sched_getaffinity(0)))))')"
um="${cpus%%,*}"

medir() {  # OUT COMMAND...: appends "seconds peak_kib" to OUT
  sync
  /usr/bin/time -f '%e %M' -o "$m/tempo" "${@:2}" >/dev/null 2>"$m/erro" ||
    { echo "failed: ${*:2}" >&2; cat "$m/erro" >&2; exit 1; }
  tail -1 "$m/tempo" >> "$1"
}
mediana() {  # FILE COLUMN
  sort -n -k"$2" "$1" | awk -v c="$2" '{ v[NR] = $c } END { print v[int((NR + 1) / 2)] }'
}
# Ratio run by run (line i of A over line i of B, B's time divided by DIV):
# median [min-max] of the ratios, so that a drift of the shared machine's
# speed between runs does not enter a ratio of medians.
razao() {  # A_FILE B_FILE [DIV]
  paste -d' ' "$1" "$2" | awk -v d="${3:-1}" '{ print $1 / ($3 / d) }' | sort -g |
    awk '{ r[NR] = $1 } END { printf "%.3f [%.3f-%.3f]", r[int((NR + 1) / 2)], r[1], r[NR] }'
}
segundos() { printf '%.2f s' "$(mediana "$1" 1)"; }
pico() { awk -v k="$(mediana "$1" 2)" 'BEGIN { printf "%.1f MiB", k / 1024 }'; }

export BENCH_TRABALHADORES="${workers:-0}"
echo "cores: $nucleos (cpus $cpus); updater threads: ${workers:-all}; runs: $reps (medians, ratios run by run: median [min-max])"
echo "data: $(du -shL "$m/drive_c/dados" | cut -f1) in $(find -L "$m/drive_c/dados" -type f | wc -l) files; tar $(du -sh "$tar_dados" | cut -f1)"
for r in $(seq 1 "$reps"); do
  rm -f "$m/drive_c/nosso.zip" "$m/drive_c/deles.zip" "$m/deles.tar.gz" "$m/limite.tar.gz"
  medir "$m/pack.nosso" "$bin" "$m" compactar 'C:\dados' 'C:\nosso.zip'
  medir "$m/pack.zip" bash -c "cd '$m/drive_c/dados' && exec zip -r -q -6 '$m/drive_c/deles.zip' ."
  medir "$m/pack.pigz" bash -c "exec pigz -6 -p $nucleos -c '$tar_dados' > '$m/deles.tar.gz'"
  # The limit: one core's libdeflate level 6, deflating and inflating.
  medir "$m/limite.deflate" bash -c "exec taskset -c $um libdeflate-gzip -6 -c '$tar_dados' > '$m/limite.tar.gz'"
  medir "$m/limite.inflate" taskset -c "$um" libdeflate-gzip -d -c "$m/limite.tar.gz"
  rm -rf "$m/drive_c/nosso_dir" "$m/drive_c/deles_dir"
  medir "$m/unpack.nosso" "$bin" "$m" descompactar 'C:\nosso.zip' 'C:\nosso_dir'
  medir "$m/unpack.unzip" unzip -q -o "$m/drive_c/nosso.zip" -d "$m/drive_c/deles_dir"
done
# The disk's write rate, the other limit of an unpacking that ends with its
# files on the disk: the folder's bytes (the tar, in the page cache) written
# beside the unpacked folders by as many writers as cores, each flushing its
# file, as the unpacking's workers do (one writer keeps too few writes in
# flight to reach the disk's rate). The rate swings with the host's
# writeback, so the fastest run stands for what the disk can do.
blocos=$(( ($(stat -c %s "$tar_dados") + (4 << 20) - 1) / (4 << 20) ))
parte=$(( (blocos + nucleos - 1) / nucleos ))
for r in $(seq 1 "$reps"); do
  sleep 2
  medir "$m/disco" bash -c "for k in \$(seq 0 $((nucleos - 1))); do
      dd if='$tar_dados' of='$m/drive_c/disco.'\$k bs=4M skip=\$((k * $parte)) count=$parte conv=fsync status=none &
    done; wait"
  rm -f "$m"/drive_c/disco.*
done
disco=$(sort -n -k1 "$m/disco" | head -1 | cut -d' ' -f1)
# The unpacking's limit run by run: the slower of the cores' inflating and the disk.
awk -v n="$nucleos" -v w="$disco" '{ i = $1 / n; print (i > w ? i : w), 0 }' \
  "$m/limite.inflate" > "$m/limite.unpack"
bytes_tar=$(stat -c %s "$tar_dados")
awk -v b="$bytes_tar" -v d="$(mediana "$m/limite.deflate" 1)" -v i="$(mediana "$m/limite.inflate" 1)" -v n="$nucleos" 'BEGIN {
  printf "limit    one core (libdeflate-gzip, tar of the folder): deflate -6 %.1f MB/s, inflate %.1f MB/s; x %d cores: pack %.2f s, unpack %.2f s\n",
    b / d / 1e6, b / i / 1e6, n, d / n, i / n }'
awk -v b="$bytes_tar" -v w="$disco" -v l="$(sort -n -k1 "$m/disco" | tail -1 | cut -d' ' -f1)" -v u="$(mediana "$m/limite.unpack" 1)" 'BEGIN {
  printf "limit    disk write (the folder'"'"'s bytes written and flushed): %.1f MB/s (slowest run %.1f MB/s); unpack limit, the slower of the two: %.2f s\n", b / w / 1e6, b / l / 1e6, u }'
echo "pack     updater $(segundos "$m/pack.nosso") (peak $(pico "$m/pack.nosso")) | zip -6 $(segundos "$m/pack.zip") | pigz -6 -p $nucleos $(segundos "$m/pack.pigz")"
echo "         updater/zip -6 $(razao "$m/pack.nosso" "$m/pack.zip") | updater/pigz $(razao "$m/pack.nosso" "$m/pack.pigz") | updater/limit $(razao "$m/pack.nosso" "$m/limite.deflate" "$nucleos")"
a=$(stat -c %s "$m/drive_c/nosso.zip")
b=$(stat -c %s "$m/drive_c/deles.zip")
c=$(stat -c %s "$m/deles.tar.gz")
awk -v a="$a" -v b="$b" -v c="$c" 'BEGIN { printf "archive  updater %.1f MiB | zip -6 %.1f MiB | pigz -6 %.1f MiB | updater/zip -6 size %.4f\n", a / 1048576, b / 1048576, c / 1048576, a / b }'
echo "unpack   updater $(segundos "$m/unpack.nosso") (peak $(pico "$m/unpack.nosso")) | unzip $(segundos "$m/unpack.unzip")  (our archive)"
echo "         updater/unzip $(razao "$m/unpack.nosso" "$m/unpack.unzip") | updater/limit $(razao "$m/unpack.nosso" "$m/limite.unpack")"

# The outputs: our archive passes unzip's and 7-Zip's tests and unpacks to the
# folder by both; our unpacking of zip's archive gives the folder.
unzip -tq "$m/drive_c/nosso.zip" >/dev/null && echo "our archive: unzip -t ok"
7zz t "$m/drive_c/nosso.zip" >/dev/null && echo "our archive: 7zz t ok"
diff -r "$m/drive_c/deles_dir" "$m/drive_c/dados/" >/dev/null && echo "our archive unpacked by unzip: tree identical"
diff -r "$m/drive_c/nosso_dir" "$m/drive_c/dados/" >/dev/null && echo "our archive unpacked by the updater: tree identical"
rm -rf "$m/drive_c/nosso_dir" "$m/drive_c/deles_dir"
"$bin" "$m" descompactar 'C:\deles.zip' 'C:\nosso_dir' >/dev/null
diff -r "$m/drive_c/nosso_dir" "$m/drive_c/dados/" >/dev/null && echo "zip's archive unpacked by the updater: tree identical"
rm -rf "$m/drive_c/nosso_dir"

# SO_ARQUIVOS=1 stops here (the archives only).
[ -z "${SO_ARQUIVOS:-}" ] || exit 0
for outro in download scripts; do
  if [ -f "bench/$outro.sh" ]; then
    echo "--- bench/$outro.sh"
    bash "bench/$outro.sh" || echo "bench/$outro.sh failed"
  fi
done
