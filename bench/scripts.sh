#!/usr/bin/env bash
# Benchmark of the updater's script runner against the mariadb command-line
# client, on the same server, with the same generated upgrade script of
# 20,000 statements (inserts, updates, a few ALTER TABLE, a procedure in a
# DELIMITER block and calls of it, comments and quoted text with the
# delimiter inside). Each runs into its own empty company database; the
# tables are compared afterwards. Prints statements per second of both and
# the ratio (updater / client).
#   bench/scripts.sh [STATEMENTS]      (default 20000)
# With BENCH_DIR set, the machine, the script and the results stay in that folder;
# BENCH_BUILD names another build folder than build-bench.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh >/dev/null
instrucoes="${1:-20000}"
construcao="${BENCH_BUILD:-build-bench}"  # the build folder, build-bench unless set
cmake -S . -B "$construcao" -G Ninja -DCMAKE_BUILD_TYPE=Release -DATUALIZADOR_BENCH=ON >/dev/null
cmake --build "$construcao" --target bench_scripts maquina >/dev/null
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

echo "Generating an upgrade script of ${instrucoes} statements..."
python3 - "$m/upgrade.sql" "$instrucoes" <<'PY'
import random, sys
caminho, total = sys.argv[1], int(sys.argv[2])
random.seed(11)
cidades = ["São Paulo", "Curitiba", "Belém", "Florianópolis", "Goiânia", "Maceió"]
linhas = [
    "-- Versão de teste: clientes, vendas e um procedimento",
    "/*!40101 SET NAMES utf8mb4 */;",
    "create table bench_clientes (CODIGO int not null primary key, NOME varchar(100),",
    "  CIDADE varchar(60), SALDO decimal(14,2) not null default 0, OBS varchar(200));",
    "create table bench_vendas (CODIGO int not null auto_increment primary key,",
    "  CODCLIENTE int not null, VALOR decimal(14,2), DATA date, key (CODCLIENTE));",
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
while feitas < total:
    resto = total - feitas
    sorteio = random.random()
    if resto > 1 and feitas % 4000 == 1000 and alteracoes < 5:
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

agora() { date +%s.%N; }

echo "Running it with the mariadb client..."
inicio="$(agora)"
"${cliente[@]}" bench_deles < "$m/upgrade.sql"
fim="$(agora)"
deles="$(awk -v a="$inicio" -v b="$fim" 'BEGIN { printf "%.3f", b - a }')"

echo "Running it with the updater's script runner..."
inicio="$(agora)"
resultado="$("$bin" "$m/maquina" bench_nosso "$m/upgrade.sql")"
fim="$(agora)"
nosso="$(awk -v a="$inicio" -v b="$fim" 'BEGIN { printf "%.3f", b - a }')"
read -r enviadas falhas _ <<<"$resultado"

soma() {  # DATABASE: a checksum of every table's rows
  "${cliente[@]}" -N "$1" -e "checksum table bench_clientes, bench_vendas" | awk '{ print $2 }' | tr '\n' ' '
}
if [ "$(soma bench_nosso)" = "$(soma bench_deles)" ]; then
  echo "tables verified: both databases hold the same rows"
else
  echo "tables DIFFER between the two runs" >&2
fi

awk -v n="$enviadas" -v f="$falhas" -v a="$nosso" -v b="$deles" 'BEGIN {
  printf "statements   %d (refused by the server: %d)\n", n, f
  printf "updater      %8.2f s  %9.0f statements/s\n", a, n / a
  printf "mariadb      %8.2f s  %9.0f statements/s\n", b, n / b
  printf "rate ratio   %.2f (updater / mariadb client; 1.00 or more meets the target)\n", b / a }'
