#!/usr/bin/env bash
# A whole update run on the demo world (scripts/demo.sh, without screenshots),
# timed stage by stage: every line of the update log is stamped with the host's
# clock the moment it appears (the log itself has whole seconds), and each
# stage's time is set beside the waits the updater makes on purpose in it, so
# the specified waits and the real work can be told apart.
#   bench/atualizacao.sh          (BENCH_BUILD names the build folder, default build-bench)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BENCH_BUILD:-build-bench}"
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
logs="$PWD/demo/maquina/drive_c/Nortavo/logs/atualizador"
marcas="$(mktemp)"
rm -rf "$logs"

# Stamps each new log line: milliseconds of the host clock, a tab, the line.
python3 - "$logs" "$marcas" <<'PY' &
import glob, os, sys, time
pasta, saida = sys.argv[1], sys.argv[2]
lidos, fim = {}, None
with open(saida, "w", encoding="utf-8") as out:
    while fim is None or time.time() < fim:
        for arquivo in sorted(glob.glob(os.path.join(pasta, "*.txt"))):
            with open(arquivo, "rb") as f:
                f.seek(lidos.get(arquivo, 0))
                dados = f.read()
            corte = dados.rfind(b"\n") + 1
            lidos[arquivo] = lidos.get(arquivo, 0) + corte
            agora = int(time.time() * 1000)
            for linha in dados[:corte].decode("cp1252").splitlines():
                out.write(f"{agora}\t{linha}\n")
                if "Atualização concluída." in linha and fim is None:
                    fim = time.time() + 1
            out.flush()
        time.sleep(0.02)
PY
vigia=$!
trap 'kill $vigia 2>/dev/null || true; rm -f "$marcas"' EXIT
DEMO_BUILD="$build" DEMO_SEM_TELA=1 DEMO_CAPTURAS=0 bash scripts/demo.sh >/dev/null
wait $vigia 2>/dev/null || true

python3 - "$marcas" <<'PY'
import re, sys
linhas = []
for registro in open(sys.argv[1], encoding="utf-8"):
    t, _, texto = registro.rstrip("\n").partition("\t")
    linhas.append((int(t), texto))
def primeira(padrao, depois=0):
    for t, texto in linhas:
        if t >= depois and re.search(padrao, texto):
            return t
    return None
def conta(padrao):
    return sum(1 for _, texto in linhas if re.search(padrao, texto))
fotos = sum(int(n) for _, texto in linhas
            for n in re.findall(r"executado script e processo de conversão de (\d+)", texto))
bancos = conta(r"Otimizando o banco de dados \"[^\"]+\": tabver$")
etapas = [
    ("terminais conectados", r"listando quantidade de conexões existentes", 0,
     "-"),
    ("download", r"Iniciando o download dos arquivos de atualização\.",
     1000 * conta(r"Iniciando o download do arquivo \".*\.zip\""), "1 s por arquivo .zip desempacotado"),
    ("parada dos serviços", r"Parando o serviço: ", 0, "consultas de 1 s ao serviço"),
    ("backup", r"Iniciando o backup da atualização\.", 5000, "5 s antes de compactar"),
    ("servidor de banco", r"Executando o serviço: MySQL57", 0, "consultas de 1 s ao serviço"),
    ("scripts e fotos", r"Atualizando o banco de dados \"", 1000 * bancos + 2000 * fotos,
     f"1 s por banco ({bancos}) + 2 s por foto ({fotos})"),
    ("cópia dos arquivos", r"renomeia diretório|copia diretório|copia arquivo|envia ",
     2000 * conta(r"copia diretório .* para o diretório Nortavo") +
     1000 * conta(r"envia .* para \"C:\\Windows\\System\\"),
     "2 s por pasta movida + 1 s por biblioteca do sistema"),
    ("registros de versão", r"atualizando informações de versão no banco de dados", 0, "-"),
    ("limpeza", r"Excluindo arquivos do diretorio", 0, "-"),
]
fim = primeira(r"Atualização concluída\.")
inicios, anterior = [], 0
for nome, padrao, espera, nota in etapas:
    t = primeira(padrao, anterior)
    if t is not None:
        anterior = t
    inicios.append(t)
if fim is None or inicios[0] is None:
    sys.exit("the run did not reach \"Atualização concluída\"; see demo/maquina's update log")
print(f"{'etapa':<22}{'tempo (s)':>10}{'esperas (s)':>13}{'trabalho (s)':>14}   esperas previstas")
total = 0
for i, (nome, padrao, espera, nota) in enumerate(etapas):
    if inicios[i] is None:
        continue
    proximo = next((t for t in inicios[i + 1:] if t is not None), fim)
    duracao = proximo - inicios[i]
    total += duracao
    print(f"{nome:<22}{duracao / 1000:>10.2f}{espera / 1000:>13.2f}{max(0, duracao - espera) / 1000:>14.2f}   {nota}")
print(f"{'total':<22}{total / 1000:>10.2f}")
PY
