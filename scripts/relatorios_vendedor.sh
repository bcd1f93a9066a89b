#!/usr/bin/env bash
# The vendor's side of the reports on a machine's own database server: the
# vendor's online database (vendedor_online) and the lumber marketplace
# (mercado_madeira), an account of their own, credix.ini beside credix.dll in
# the base folder and [MERCADO] in Atualizador.ini; the company databases get
# the tables the statistics read and a month of use.
#   relatorios_vendedor.sh preparar MACHINE BIN_DIR [LUMBER_DATABASE]
#   relatorios_vendedor.sh listar MACHINE      the reports the vendor received
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"
senha_raiz="${SENHA_APLICACAO:-K71m58T42w93}"
usuario="vendedor"
senha_vendedor="${SENHA_VENDEDOR:-v3nd3d0r-demo}"

cliente() { mariadb --no-defaults --socket="$1/run/mysql.sock" -uroot -p"$senha_raiz" "${@:2}"; }

preparar() {
  local dir="$1" bin="$2" madeira="${3:-}"
  local base="$dir/drive_c/Nortavo"
  for b in vendedor_online mercado_madeira; do cliente "$dir" -e "drop database if exists $b; create database $b"; done
  cliente "$dir" vendedor_online < "$raiz/tests/fixtures/vendedor_online.sql"
  cliente "$dir" mercado_madeira < "$raiz/tests/fixtures/mercado_madeira.sql"
  cliente "$dir" -e "drop user if exists '$usuario'@'%'; create user '$usuario'@'%' identified by '$senha_vendedor';
    grant all privileges on vendedor_online.* to '$usuario'@'%';
    grant all privileges on mercado_madeira.* to '$usuario'@'%'; flush privileges;"
  local bancos
  bancos="$(cliente "$dir" -N -e "show databases like 'nortavo\\_%'")"
  for b in $bancos; do
    cliente "$dir" "$b" < "$raiz/tests/fixtures/estatisticas_suite.sql"
    cliente "$dir" -e "insert ignore into vendedor_online.tabclientes (HANDLE, NOME, SCO_VERSAO)
      select HANDLE, NOMEEMPRESA, '25.01.000' from \`$b\`.tabdollar"
  done
  if [ -n "$madeira" ]; then
    cliente "$dir" "$madeira" -e "update tabdollar set HANDLE = 23456, SEGMENTO_EMPRESA = 'Madeireira',
      NOMEEMPRESA = 'Madeireira D''Ávila; drop table x' where CODIGO = 1"
    cliente "$dir" -e "insert ignore into vendedor_online.tabclientes values (23456, 'Madeireira', '25.01.000')"
  fi
  cp "$bin/credix.dll" "$base/credix.dll"
  printf '[credix]\r\nnameDB=vendedor_online\r\nuserNameDB=%s\r\npassDB=%s\r\nserverDB=localhost\r\nportDB=3306\r\n' \
    "$usuario" "$senha_vendedor" > "$base/credix.ini"
  printf '\r\n[MERCADO]\r\nServidor=localhost\r\nUsuario=%s\r\nBanco=mercado_madeira\r\nSenha=%s\r\n' \
    "$usuario" "$senha_vendedor" >> "$base/Atualizador.ini"
}

listar() {
  local dir="$1" iniciado=0
  # After the demo the machine's server is stopped: start it for the listing only.
  if ! mariadb-admin --no-defaults --socket="$dir/run/mysql.sock" --connect-timeout=2 ping >/dev/null 2>&1; then
    local m="${MAQUINA_BIN:-$raiz/build/bin/maquina}"
    "$m" "$dir" service start MySQL57 >/dev/null
    for i in $(seq 1 100); do
      mariadb-admin --no-defaults --socket="$dir/run/mysql.sock" --connect-timeout=2 ping >/dev/null 2>&1 && break
      sleep 0.2
    done
    iniciado=1
  fi
  cliente "$dir" -t -e "
    select HANDLE, VERANT, VERSAO, NOMEPC, DATAUPD, HORAINI, HORAFIM from vendedor_online.tabscohistatualizacao;
    select HANDLE, NOME, SCO_VERSAO from vendedor_online.tabclientes;
    select CODCLI, RAZAO, SEG, MES, ANO, VENDAS, NFEVENDA, COMPRAS, BOLETOS, DEVOLUCOES, CLIENTES, MULTIEMPRESA
      from vendedor_online.tabscocliest;
    select HANDLE, count(*) as CAMPOS from vendedor_online.tabscodollar group by HANDLE;
    select HANDLE, GRUPO, SUBGRUPO, MEDIA_VENDA, ESTOQUE_M3, VALOR_MES, MES, ANO from mercado_madeira.tabestmadgrupo;
    select HANDLE, NOMEPRODUTO, MEDIAMENSAL, ESTOQUE, VALOR_MES, MES, ANO from mercado_madeira.tabestmadprod;"
  if ((iniciado)); then bash "$raiz/scripts/world.sh" stop "$dir" >/dev/null; fi
}

case "${1:-}" in
  preparar) shift; preparar "$@" ;;
  listar) shift; listar "$@" ;;
  *) echo "uso: $0 preparar MAQUINA PASTA_BIN [BANCO_MADEIREIRA] | listar MAQUINA" >&2; exit 2 ;;
esac
