#!/usr/bin/env bash
# The updater against the standard tools, side by side on the same data, in
# one command:
#   packing a company database folder of about 1 GiB    vs  zip -r -6 (Info-ZIP)
#   unpacking that archive                               vs  unzip
#   then bench/download.sh (download vs curl) and bench/scripts.sh (script
#   runner vs the mariadb client), when present.
# Each pair runs REPS times in turn (ours, then the tool); the medians of wall
# time and peak memory (GNU time) are printed with their ratio, the archive
# sizes, the core count, and the checks that the outputs are the same.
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

medir() {  # OUT COMMAND...: appends "seconds peak_kib" to OUT
  sync
  /usr/bin/time -f '%e %M' -o "$m/tempo" "${@:2}" >/dev/null 2>"$m/erro" ||
    { echo "failed: ${*:2}" >&2; cat "$m/erro" >&2; exit 1; }
  tail -1 "$m/tempo" >> "$1"
}
mediana() {  # FILE COLUMN
  sort -n -k"$2" "$1" | awk -v c="$2" '{ v[NR] = $c } END { print v[int((NR + 1) / 2)] }'
}
linha() {  # NAME OURS_FILE THEIRS_FILE
  awk -v n="$1" -v a="$(mediana "$2" 1)" -v am="$(mediana "$2" 2)" \
      -v b="$(mediana "$3" 1)" -v bm="$(mediana "$3" 2)" 'BEGIN {
    printf "%-8s updater %7.2f s %7.1f MiB | %-8s %7.2f s %7.1f MiB | time ratio %.2f\n",
      n, a, am / 1024, (n == "pack" ? "zip -6" : "unzip"), b, bm / 1024, (b > 0 ? a / b : 0) }'
}

export BENCH_TRABALHADORES="${workers:-0}"
echo "cores: $(nproc); updater threads: ${workers:-all}; runs: $reps (medians)"
echo "data: $(du -shL "$m/drive_c/dados" | cut -f1) in $(find -L "$m/drive_c/dados" -type f | wc -l) files"
for r in $(seq 1 "$reps"); do
  rm -f "$m/drive_c/nosso.zip" "$m/drive_c/deles.zip"
  medir "$m/pack.nosso" "$bin" "$m" compactar 'C:\dados' 'C:\nosso.zip'
  medir "$m/pack.deles" bash -c "cd '$m/drive_c/dados' && exec zip -r -q -6 '$m/drive_c/deles.zip' ."
done
linha pack "$m/pack.nosso" "$m/pack.deles"
a=$(stat -c %s "$m/drive_c/nosso.zip")
b=$(stat -c %s "$m/drive_c/deles.zip")
awk -v a="$a" -v b="$b" 'BEGIN { printf "archive  updater %.1f MiB | zip -6 %.1f MiB | size ratio %.4f\n", a / 1048576, b / 1048576, a / b }'
for r in $(seq 1 "$reps"); do
  rm -rf "$m/drive_c/nosso_dir" "$m/drive_c/deles_dir"
  medir "$m/unpack.nosso" "$bin" "$m" descompactar 'C:\deles.zip' 'C:\nosso_dir'
  medir "$m/unpack.deles" unzip -q -o "$m/drive_c/deles.zip" -d "$m/drive_c/deles_dir"
done
linha unpack "$m/unpack.nosso" "$m/unpack.deles"

# The outputs: our archive passes unzip's test and unpacks to the folder; our
# unpacking of zip's archive gives the folder.
unzip -tq "$m/drive_c/nosso.zip" >/dev/null && echo "our archive: unzip -t ok"
rm -rf "$m/drive_c/deles_dir" && mkdir "$m/drive_c/deles_dir"
unzip -q "$m/drive_c/nosso.zip" -d "$m/drive_c/deles_dir"
diff -r "$m/drive_c/deles_dir" "$m/drive_c/dados/" >/dev/null && echo "our archive unpacked by unzip: tree identical"
diff -r "$m/drive_c/nosso_dir" "$m/drive_c/dados/" >/dev/null && echo "zip's archive unpacked by the updater: tree identical"
rm -rf "$m/drive_c/nosso_dir" "$m/drive_c/deles_dir"

# SO_ARQUIVOS=1 stops here (the archives only).
[ -z "${SO_ARQUIVOS:-}" ] || exit 0
for outro in download scripts; do
  if [ -f "bench/$outro.sh" ]; then
    echo "--- bench/$outro.sh"
    bash "bench/$outro.sh" || echo "bench/$outro.sh failed"
  fi
done
