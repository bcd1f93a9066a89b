#!/usr/bin/env bash
# Builds the vendor's download folder that the demo, the end-to-end tests and
# the run's benchmark serve on loopback (scripts/servidor_http.py):
#
#   vendedor.sh DIR [--bin BUILD_BIN] [--chave ARQUIVO]
#
# With --chave the release is signed with that secret key by the build's
# nortavo-assina ($NORTAVO_ASSINA, or the one in BUILD_BIN, or in build/bin).
#
# DIR/Nortavo/upd/ gets:
#   atualizador.xml      the updater's current version (the project's)
#   Renovix.zip          the updater's archive, when --bin names the build's bin folder
#   nvtrrupd00.xml       the update manifest: 25.01.000 (installed) and two pending
#                        versions, 3240000 "3.24.00.00" and 3250000 "3.25.00.00"
#   3.24.00.00: nortavo3240000.sql  a column, a procedure in a DELIMITER block, its
#                                   call, and one statement the server refuses
#               reports.zip         the report folder, with empty "personalizados"
#               apiMerchant.dll     a library for the system folder (code S)
#   3.25.00.00: nortavo3250000.sql  a new table with rows (pictures are converted
#                                   just before it runs)
#               NorComanda.zip      a module archive: NorComanda.exe with the version
#                                   resource 3.25.0.0
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root_dir="$(cd "$here/.." && pwd)"
dir="${1:?usage: vendedor.sh DIR [--bin BUILD_BIN]}"
shift
bin=""
chave=""
while (($#)); do
  case "$1" in
    --bin) bin="$2"; shift 2 ;;
    --chave) chave="$2"; shift 2 ;;
    *) echo "vendedor.sh: unknown option $1" >&2; exit 2 ;;
  esac
done

upd="$dir/Nortavo/upd"
rm -rf "$upd" && mkdir -p "$upd"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

versao="$(sed -n 's/^project(Atualizador VERSION \([0-9.]*\).*/\1/p' "$root_dir/CMakeLists.txt")"
printf '<?xml version="1.0" encoding="UTF-8"?>\n<ATUALIZADOR>\n  <Versao>%s</Versao>\n</ATUALIZADOR>\n' \
  "$versao" > "$upd/atualizador.xml"
if [ -n "$bin" ]; then
  (cd "$bin" && zip -q -j "$upd/Renovix.zip" Atualizador.exe credix.dll)
fi

cat > "$upd/nortavo3240000.sql" <<'SQL'
-- 3.24.00.00: cost of each price and the yearly price adjustment.
alter table tabprecos add column CUSTO decimal(12,4) null;
update tabprecos set CUSTO = round(PRECO * 0.6, 4);

# A statement written for an older schema: the server refuses it, the script goes on.
update tabprecos_antiga set PRECO = 0;

DELIMITER $$
create procedure sp_reajusta_precos(in p_percentual decimal(6,2))
begin
  -- one statement per price; the ';' inside stays in the procedure
  update tabprecos set PRECO = round(PRECO * (1 + p_percentual / 100), 4);
end$$
DELIMITER ;

call sp_reajusta_precos(10);
insert into tabsenha (CODIGO, USUARIO) values (2, 'SUPORTE; NORTAVO');
SQL

cat > "$upd/nortavo3250000.sql" <<'SQL'
/* 3.25.00.00: loyalty points; the pictures are already in the database. */
create table tabfidelidade (
  CODIGO int not null primary key,
  DESCRICAO varchar(100),
  PONTOS int not null default 0
);
insert into tabfidelidade (CODIGO, DESCRICAO, PONTOS) values
  (1, 'Cliente "ouro"', 500),
  (2, 'Cliente prata', 200)
SQL

# reports.zip holds one top-level folder "reports".
mkdir -p "$tmp/reports/vendas/personalizados" "$tmp/reports/orca/personalizados" "$tmp/reports/estoque"
printf 'layout pedido 3.24\r\n' > "$tmp/reports/vendas/pedido.fr3"
printf 'layout orcamento 3.24\r\n' > "$tmp/reports/orca/orcamento.fr3"
printf 'layout inventario 3.24\r\n' > "$tmp/reports/estoque/inventario.fr3"
(cd "$tmp" && zip -q -r "$upd/reports.zip" reports)

# A library: any bytes do; the name tells the deployment where it goes.
head -c 65536 /dev/urandom > "$upd/apiMerchant.dll"

# The module archive: its program carries the version resource of 3.25.00.00.
cp "$root_dir/tests/fixtures/pe/versao_3_25_0_0.exe" "$tmp/NorComanda.exe"
(cd "$tmp" && zip -q "$upd/NorComanda.zip" NorComanda.exe)

tamanho() { stat -c %s "$upd/$1"; }
arquivo() {  # NAME DESTINATION
  printf '    <ARQUIVOS><NOME>%s</NOME><DESTINO>%s</DESTINO><TAMANHO>%s</TAMANHO></ARQUIVOS>\n' \
    "$1" "$2" "$(tamanho "$1")"
}
{
  printf '<?xml version="1.0" encoding="UTF-8"?>\n<NVTRRUPD>\n'
  printf '  <VERSAO><NUMERO>2501000</NUMERO><VERTEXT>25.01.000</VERTEXT><RESUMO>Versão de janeiro</RESUMO></VERSAO>\n'
  printf '  <VERSAO><NUMERO>3240000</NUMERO><VERTEXT>3.24.00.00</VERTEXT><RESUMO>Custo nos preços e reajuste anual</RESUMO>\n'
  arquivo nortavo3240000.sql P
  arquivo reports.zip P
  arquivo apiMerchant.dll S
  printf '  </VERSAO>\n'
  printf '  <VERSAO><NUMERO>3250000</NUMERO><VERTEXT>3.25.00.00</VERTEXT><RESUMO>Fotos no banco de dados e fidelidade</RESUMO>\n'
  arquivo nortavo3250000.sql P
  arquivo NorComanda.zip P
  printf '  </VERSAO>\n</NVTRRUPD>\n'
} > "$upd/nvtrrupd00.xml"
if [ -n "$chave" ]; then
  "${NORTAVO_ASSINA:-${bin:-$root_dir/build/bin}/nortavo-assina}" publica "$dir" "$chave" >/dev/null
fi
echo "$upd"
