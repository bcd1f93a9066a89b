#!/usr/bin/env bash
# Benchmark of the updater's script runner against the mariadb command-line
# client, on the same server, with the same generated upgrade script of
# 20,000 statements on MyISAM tables (inserts, updates, a few CREATE TABLE and
# ALTER TABLE, a procedure in a DELIMITER block and calls of it, comments and
# quoted text with the delimiter inside). Each run goes into its own empty
# company database; the runs take turns (the updater, then the client) and
# the tables of each pair are compared. Prints the medians of both
# (statements per second, wall time, peak memory by GNU time) and the rate
# ratio (updater / client), with every run on all cores and with both
# programs held to one core (taskset).
#   bench/scripts.sh [STATEMENTS] [ROUNDS]      (defaults 20000 and 3)
# With BENCH_DIR set, the machine, the script and the results stay in that folder;
# BENCH_BUILD names another build folder than build-bench.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh >/dev/null
instrucoes="${1:-20000}"
rodadas="${2:-3}"
source bench/construcao.sh
constroi_bench bench_scripts maquina
bin="$PWD/$construcao/bin/bench_scripts"
export MAQUINA_BIN="$PWD/$construcao/bin/maquina"

if [ -n "${BENCH_DIR:-}" ]; then
  m="$BENCH_DIR"
  rm -rf "$m" && mkdir -p "$m"
  trap 'bash scripts/world.sh stop "$m/maquina" >/dev/null 2>&1 || true' EXIT
else
  m="$(mktemp -d /tmp/bench-scripts.XXXXXX)"
  trap 'bash scripts/world.sh stop "$m/maquina" >/dev/null 2>&1 || true; rm -rf "$m"' EXIT
fi
bash scripts/world.sh create "$m/maquina" --databases "bench_nosso bench_deles" >/dev/null
cliente=(mariadb --no-defaults --socket="$m/maquina/run/mysql.sock" -uroot -pK71m58T42w93)

echo "Generating an upgrade script of ${instrucoes} statements..." >&2
python3 - "$m/upgrade.sql" "$instrucoes" <<'PY'
import random, sys
caminho, total = sys.argv[1], int(sys.argv[2])
random.seed(11)
cidades = ["São Paulo", "Curitiba", "Belém", "Florianópolis", "Goiânia", "Maceió"]
linhas = [
    "-- Versão de teste: clientes, vendas e um procedimento",
    "/*!40101 SET NAMES utf8mb4 */;",
    "create table bench_clientes (CODIGO int not null primary key, NOME varchar(100),",
    "  CIDADE varchar(60), SALDO decimal(14,2) not null default 0, OBS varchar(200)) engine=MyISAM;",
    "create table bench_vendas (CODIGO int not null auto_increment primary key,",
    "  CODCLIENTE int not null, VALOR decimal(14,2), DATA date, key (CODCLIENTE)) engine=MyISAM;",
    "DELIMITER $$",
    "create procedure bench_fecha_saldo(in ACliente int)",
    "begin",
    "  -- soma as vendas; o ; aqui dentro não encerra nada",
    "  update bench_clientes c set c.SALDO = (select coalesce(sum(v.VALOR), 0)",
    "    from bench_vendas v where v.CODCLIENTE = ACliente) where c.CODIGO = ACliente;",
    "end$$",
    "DELIMITER ;",
]
feitas = 4  # SET NAMES, two tables, the procedure
clientes = 0
alteracoes = 0
tabelas = 0
while feitas < total:
    resto = total - feitas
    sorteio = random.random()
    if resto > 1 and feitas % 5000 == 2500 and tabelas < 4:
        tabelas += 1
        linhas.append(f"create table bench_auxiliar{tabelas} (CODIGO int not null primary key, "
                      f"DESCRICAO varchar(60)) engine=MyISAM;")
    elif resto > 1 and feitas % 5000 == 2600 and tabelas > 0:
        linhas.append(f"insert into bench_auxiliar{tabelas} values ({feitas}, 'Linha {feitas}');")
    elif resto > 1 and feitas % 4000 == 1000 and alteracoes < 5:
        alteracoes += 1
        linhas.append(f"alter table bench_clientes add column EXTRA{alteracoes} int not null default {alteracoes};")
    elif clientes < 10 or sorteio < 0.45:
        clientes += 1
        cidade = random.choice(cidades)
        linhas.append(
            f"insert into bench_clientes (CODIGO, NOME, CIDADE, OBS) values ({clientes}, "
            f"'Cliente {clientes}; D''Ávila', '{cidade}', 'obs # -- /* não é comentário */ \\'x\\';');")
    elif sorteio < 0.75:
        valor = random.randint(100, 999999) / 100
        linhas.append(
            f"insert into bench_vendas (CODCLIENTE, VALOR, DATA) values ({random.randint(1, clientes)}, "
            f"{valor}, '2025-0{random.randint(1, 9)}-1{random.randint(0, 9)}');")
    elif sorteio < 0.97:
        linhas.append(
            f"update bench_clientes set SALDO = SALDO + {random.randint(1, 50)} "
            f"where CODIGO = {random.randint(1, clientes)}; # acerto")
    else:
        linhas.append(f"call bench_fecha_saldo({random.randint(1, clientes)});")
    feitas += 1
    if feitas % 500 == 0:
        linhas.append("/* bloco de comentário\n   com ; dentro */")
with open(caminho, "w", encoding="utf-8", newline="\r\n") as f:
    f.write("\n".join(linhas) + "\n")
PY

# One run: prints "statements failures seconds peak_kib" of the updater, or
# "seconds peak_kib" of the client.
nosso() {  # DATABASE [PIN...]
  "${@:2}" /usr/bin/time -f '%e %M' -o "$m/tempo" "$bin" "$m/maquina" "$1" "$m/upgrade.sql" \
    >"$m/saida" 2>"$m/erros" || { cat "$m/erros" >&2; exit 1; }
  echo "$(head -c 200 "$m/saida") $(tail -1 "$m/tempo")"
}
deles() {  # DATABASE [PIN...]
  "${@:2}" /usr/bin/time -f '%e %M' -o "$m/tempo" "${cliente[@]}" "$1" <"$m/upgrade.sql" \
    >/dev/null 2>"$m/erros" || { cat "$m/erros" >&2; exit 1; }
  tail -1 "$m/tempo"
}
soma() {  # DATABASE: a checksum of every table's rows
  local tabelas
  tabelas="$("${cliente[@]}" -N "$1" -e "show tables" | paste -sd, -)"
  "${cliente[@]}" -N "$1" -e "checksum table $tabelas" | awk '{ print $2 }' | tr '\n' ' '
}
recria() { "${cliente[@]}" -e "drop database if exists $1; create database $1"; }
mediana() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

diferentes=0
medir() {  # LABEL [PIN...]: the rounds, in turn, and one line of medians
  local rotulo="$1"; shift
  : >"$m/nossos"; : >"$m/deles"
  for r in $(seq 1 "$rodadas"); do
    recria bench_nosso; recria bench_deles
    nosso bench_nosso "$@" >>"$m/nossos"
    deles bench_deles "$@" >>"$m/deles"
    [ "$(soma bench_nosso)" = "$(soma bench_deles)" ] || diferentes=$((diferentes + 1))
  done
  local n f a b am bm
  read -r n f _ <"$m/nossos"
  a="$(awk '{ print $4 }' "$m/nossos" | mediana)"; am="$(awk '{ print $5 }' "$m/nossos" | mediana)"
  b="$(awk '{ print $1 }' "$m/deles" | mediana)"; bm="$(awk '{ print $2 }' "$m/deles" | mediana)"
  # The ratio of each pair of runs made side by side, then their median.
  razao="$(paste -d' ' "$m/nossos" "$m/deles" | awk '{ print $6 / $4 }' | mediana)"
  falhas="$f"; enviadas="$n"
  awk -v r="$rotulo" -v n="$n" -v a="$a" -v b="$b" -v am="$am" -v bm="$bm" -v q="$razao" 'BEGIN {
    printf "%-9s updater %6.2f s %6.0f st/s %6.1f MiB | mariadb %6.2f s %6.0f st/s %6.1f MiB | rate ratio %.2f\n",
      r, a, n / a, am / 1024, b, n / b, bm / 1024, q }'
}

echo "Running it ${rodadas} times with each, in turn..." >&2
echo "== scripts: updater vs mariadb client, ${instrucoes} statements on MyISAM, $(nproc) cores, median of ${rodadas} =="
medir "all cores"
medir "one core" taskset -c 0
echo "statements ${enviadas} per run, refused by the server: ${falhas}; rate ratio = updater / client, 1.00 or more meets the target"
if [ "$diferentes" -eq 0 ]; then
  echo "tables verified: every run of the updater left the same rows as the client's"
else
  echo "tables DIFFER between the updater and the client in ${diferentes} runs" >&2
  exit 1
fi
