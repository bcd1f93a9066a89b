#include "reporting/consultas_estatisticas.h"

#include <QList>

using namespace Qt::StringLiterals;

namespace {

// One count of the usage statistics: its alias, the counted expression and
// table, a filter, whether it belongs to the company (CODEMPRESA of the row
// = d.CODIGO) and the date column that must fall in the period.
struct Contagem {
    const char* alias;
    const char* contado;
    const char* tabela;
    const char* filtro;
    bool daEmpresa;
    const char* dataPeriodo;
};

const QList<Contagem>& contagens() {
    static const QList<Contagem> lista{
        {"ALS_CLIENTES", "x.CODCLI", "tabclientes x", "", false, ""},
        {"ALS_FORNECEDORES", "x.CODFOR", "tabfornecedores x", "", false, ""},
        {"ALS_PRODUTOS", "x.CODPRODUTO", "tabprodutos x", "", false, ""},
        {"ALS_NFEVENDA", "x.NUMVENDA", "tabvendas x", "x.TIPO_NOTA = 1", true, "x.DATAVENDA"},
        {"ALS_NFEMANUAL", "x.CODIGO", "tabnota x", "x.TIPO_NOTA = 1", true, "x.DATAVENDA"},
        {"ALS_NFSEMANUAL", "x.CODIGO", "tabnota x", "x.TIPO_NOTA = 30", true, "x.DATAVENDA"},
        {"ALS_ORCAMENTOS", "x.NUMORCA", "taborca x", "", true, "x.DATAORCA"},
        {"ALS_VENDAS", "x.NUMVENDA", "tabvendas x", "x.VENDATIPO in (0, 12)", true, "x.DATAVENDA"},
        {"ALS_DESPESAS", "x.NUMCOMPRA", "tabcompras x", "x.TIPOCOMPRA = 1", true, "x.DATACOMPRA"},
        {"ALS_COMPRAS", "x.NUMCOMPRA", "tabcompras x", "x.TIPOCOMPRA in (0, 4)", true,
         "x.DATACOMPRA"},
        {"ALS_BOLETOS", "b.NUMBOLE", "tabbolvenda b join tabvendas x on x.NUMVENDA = b.NUMVENDA",
         "b.GERADO_BOLETO_BANCARIO = 1", true, "x.DATAVENDA"},
        {"ALS_CFEVENDA", "x.NUMVENDA", "tabvendas x", "x.TIPO_NOTA in (10, 20)", true,
         "x.DATAVENDA"},
        {"ALS_CFEMANUAL", "x.CODIGO", "tabnota x", "x.TIPO_NOTA in (10, 20)", true, "x.DATAVENDA"},
        {"ALS_CONSIGNACOES", "x.NUMVENDA", "tabvendas x", "x.VENDATIPO = 2", true, "x.DATAVENDA"},
        {"ALS_DEVOLUCOES", "x.NUMVENDA", "tabvendas x", "x.VENDATIPO = 3", true, "x.DATAVENDA"},
        {"ALS_TROCAS", "x.NUMVENDA", "tabvendas x", "x.VENDATIPO = 6", true, "x.DATAVENDA"},
        {"ALS_BONIFICACOES", "x.NUMVENDA", "tabvendas x", "x.VENDATIPO = 1", true, "x.DATAVENDA"},
        {"ALS_GARANTIAS", "x.NUMVENDA", "tabvendas x", "x.VENDATIPO = 4", true, "x.DATAVENDA"},
        {"ALS_PREVENDA", "x.NUMVENDA", "tabvendas x", "x.VENDATIPO = 11", true, "x.DATAVENDA"},
        {"ALS_PREVCOMPRAS", "x.NUMCOMPRA", "tabcompras x", "x.TIPOCOMPRA = 2", true,
         "x.DATACOMPRA"},
        {"ALS_ENTREGA", "x.CODIGO", "tabentrega x", "", false, "x.DATA_ENTREGA"},
        {"ALS_ROMANEIOENT", "x.CODIGO", "tabromaneio x", "", false, "x.DATA_ROM"},
        {"ALS_COTACAOWEB", "x.CODIGO", "tabcotacao x", "", false, "x.DATACOTACAO"},
        {"ALS_MDFE", "x.CODMDFE", "tabmdfe x", "", true, "x.DATA_EMISSAO"},
        {"ALS_CTE", "x.CODIGO", "tabcte x", "", true, "x.DATA_CTE"},
        {"ALS_BLOCOK", "x.CODIGO", "tabblocok x", "", false, "x.DATAINI"},
        {"ALS_CHEQUES", "x.CODIGO", "tabcheques x", "", true, ""},
        {"ALS_CHEQUENOSSO", "x.CODIGO", "tabchequenosso x", "", true, ""},
        {"ALS_CHAPAS", "*", "tabchapas x", "", false, ""},
        {"ALS_PCP", "x.CODPCP", "tabpcp x", "", false, "x.DATAPCP"},
        {"ALS_VENDEDORES", "x.CODVENDEDOR", "tabvendedores x", "", false, ""},
        {"ALS_SERVICOS", "*", "tabservicos x", "", false, ""},
        {"ALS_USUARIOS", "*", "tabsenha x", "", false, ""},
        {"ALS_GRUPOS", "x.CODGRUPO", "tabgruposproduto x", "", false, ""},
        {"ALS_SUBGRUPOS", "x.CODGRUPO", "tabgruposproduto2 x", "", false, ""},
        {"ALS_GDEGRUPOS", "x.CODGRANDES", "tabgrandesgrupos x", "", false, ""},
        {"ALS_MARCAS", "x.CODMARCA", "tabmarcas x", "", false, ""},
        {"ALS_AGENDA", "*", "tabapontamento x", "", false, ""},
        {"ALS_PRODMAD1", "x.CODPRODUTO", "tabprodutos x", "x.MADEIREIRA_TIPO = 1", false, ""},
        {"ALS_PRODMAD3", "x.CODPRODUTO", "tabprodutos x", "x.MADEIREIRA_TIPO = 3", false, ""},
        {"ALS_PRODMAD4", "x.CODPRODUTO", "tabprodutos x", "x.MADEIREIRA_TIPO = 4", false, ""},
        {"ALS_PRODMAD5", "x.CODPRODUTO", "tabprodutos x", "x.MADEIREIRA_TIPO = 5", false, ""},
        {"ALS_PRODMAD7", "x.CODPRODUTO", "tabprodutos x", "x.MADEIREIRA_TIPO = 7", false, ""},
        {"ALS_PRODMAD20", "x.CODPRODUTO", "tabprodutos x",
         "x.MADEIREIRA_TIPO = 2 and x.TIPO_BATENTE = 0", false, ""},
        {"ALS_PRODMAD21", "x.CODPRODUTO", "tabprodutos x",
         "x.MADEIREIRA_TIPO = 2 and x.TIPO_BATENTE = 1", false, ""},
        {"ALS_MULTIEMPRESA", "*", "tabdollar x", "", false, ""},
    };
    return lista;
}

}  // namespace

QString sqlEstatisticasUso() {
    QStringList colunas{u"d.HANDLE"_s, u"d.NOMEEMPRESA"_s, u"d.NOMEFANTASIA"_s,
                        u"d.SEGMENTO_EMPRESA"_s, u"d.EMPRESA_USU"_s};
    for (const Contagem& c : contagens()) {
        QStringList condicoes;
        if (*c.filtro) condicoes << QString::fromLatin1(c.filtro);
        if (c.daEmpresa) condicoes << u"x.CODEMPRESA = d.CODIGO"_s;
        if (*c.dataPeriodo) {
            condicoes << u"%1 between per.INI and per.FIM"_s.arg(QLatin1StringView(c.dataPeriodo));
        }
        QString sub = u"(select count(%1) from %2"_s.arg(QLatin1StringView(c.contado),
                                                         QLatin1StringView(c.tabela));
        if (!condicoes.isEmpty()) sub += u" where "_s + condicoes.join(u" and "_s);
        colunas << sub + u") as "_s + QLatin1StringView(c.alias);
    }
    // The period is bound once and read by every count.
    return u"select "_s + colunas.join(u",\n  "_s) +
           u"\nfrom tabdollar d\n"
           u"cross join (select cast(:VP0 as date) as INI, cast(:VP1 as date) as FIM) per\n"
           u"order by d.CODIGO"_s;
}

const QStringList& colunasEstatisticaUso() {
    static const QStringList colunas{
        u"CODCLI"_s,       u"ARQUIVOXML"_s,   u"RAZAO"_s,        u"FANT"_s,
        u"VER"_s,          u"SEG"_s,          u"EMPUSO"_s,       u"MES"_s,
        u"ANO"_s,          u"DATAINI"_s,      u"DATAFIM"_s,      u"CLIENTES"_s,
        u"FORNECEDORES"_s, u"PRODUTOS"_s,     u"NFEVENDA"_s,     u"NFEMANUAL"_s,
        u"NFSEMANUAL"_s,   u"ORCAMENTOS"_s,   u"VENDAS"_s,       u"DESPESAS"_s,
        u"COMPRAS"_s,      u"BOLETOS"_s,      u"DATAINSERT"_s,   u"HORAINSERT"_s,
        u"CFEVENDA"_s,     u"CFEMANUAL"_s,    u"CONSIGNACOES"_s, u"DEVOLUCOES"_s,
        u"TROCAS"_s,       u"BONIFICACOES"_s, u"GARANTIAS"_s,    u"PREVENDA"_s,
        u"PREVCOMPRAS"_s,  u"ENTREGA"_s,      u"ROMANEIOENT"_s,  u"COTACAOWEB"_s,
        u"MDFE"_s,         u"CTE"_s,          u"BLOCOK"_s,       u"CHEQUES"_s,
        u"CHEQUENOSSO"_s,  u"CHAPAS"_s,       u"PCP"_s,          u"VENDEDORES"_s,
        u"SERVICOS"_s,     u"USUARIOS"_s,     u"GRUPOS"_s,       u"SUBGRUPOS"_s,
        u"GDEGRUPOS"_s,    u"MARCAS"_s,       u"AGENDA"_s,       u"PRODMAD1"_s,
        u"PRODMAD3"_s,     u"PRODMAD4"_s,     u"PRODMAD5"_s,     u"PRODMAD7"_s,
        u"PRODMAD20"_s,    u"PRODMAD21"_s,    u"MULTIEMPRESA"_s,
    };
    return colunas;
}

QString sqlInsereEstatisticaUso() {
    QStringList parametros;
    for (int i = 1; i <= colunasEstatisticaUso().size(); ++i) {
        parametros << u":vp%1"_s.arg(i, 2, 10, QChar(u'0'));
    }
    return u"insert into tabscocliest("_s + colunasEstatisticaUso().join(u","_s) +
           u")\nvalues ("_s + parametros.join(u","_s) + u")"_s;
}

QString sqlEstatisticaMadGrupo(int AAno, int AMes) {
    // The month key M_YYYY, as the figures of the month are told apart.
    const QString chave = u"'%1_%2'"_s.arg(AMes).arg(AAno);
    return uR"(select cast(g.CODGRUPO as unsigned) as CODGRUPO, cast(g.DESCRICAO as char) as GRUPO,
  s.CODGRUPO as CODSUBGRUPO, cast(s.DESCRICAO as char) as SUBGRUPO,
  est.ALS_ESTOQUE_M3, ven.METRAGEM / 3 as ALS_MEDIA_VENDA,
  case when ven.CHAVE_MES = %1 then ven.METRAGEM else 0 end as ALS_VALOR_MES
from (select p.CODGRUPO, p.CODSUBGRUPO, concat(month(v.DATAVENDA), '_', year(v.DATAVENDA)) as CHAVE_MES,
        sum(vd.METRAGEM) as METRAGEM
      from tabvendas v
      join tabvendasdetalhe vd on vd.NUMVENDA = v.NUMVENDA
      join tabprodutos p on p.CODPRODUTO = vd.CODPRODUTO
      where v.VENDATIPO in (0, 9) and v.CODEMPRESA = 1
        and year(v.DATAVENDA) = %2 and month(v.DATAVENDA) = %3
      group by p.CODGRUPO, p.CODSUBGRUPO, CHAVE_MES) ven
join (select p.CODGRUPO, p.CODSUBGRUPO, sum(m.METRAGEM_M3) as ALS_ESTOQUE_M3
      from tabdetalhamentomedidas m
      join tabprodutos p on p.CODPRODUTO = m.CODPRODUTO
      where m.CODEMPRESA = 1 and p.MADEIREIRA_TIPO in (1, 2, 3)
      group by p.CODGRUPO, p.CODSUBGRUPO) est
  on est.CODGRUPO = ven.CODGRUPO and est.CODSUBGRUPO = ven.CODSUBGRUPO
join tabgruposproduto g on g.CODGRUPO = ven.CODGRUPO
join tabgruposproduto2 s on s.CODGRUPO = ven.CODSUBGRUPO
where g.CONTROLA_CUBICO = 1
order by s.DESCRICAO)"_s.arg(chave)
        .arg(AAno)
        .arg(AMes);
}

QString sqlEstatisticaMadProduto(int AAno, int AMes) {
    return uR"(select p.CODPRODUTO, cast(p.DESCRICAO as char) as NOMEPRODUTO,
  (select sum(vd.QUANTIDADE) from tabvendasdetalhe vd join tabvendas v on v.NUMVENDA = vd.NUMVENDA
    where vd.CODPRODUTO = p.CODPRODUTO and v.VENDATIPO in (0, 9)
      and year(vd.DATADETALHE) = %1 and month(vd.DATADETALHE) = %2) as ALS_MEDIAMENSAL,
  p.ESTOQUE,
  (select sum(vd.QUANTIDADE) from tabvendasdetalhe vd join tabvendas v on v.NUMVENDA = vd.NUMVENDA
    where vd.CODPRODUTO = p.CODPRODUTO and v.VENDATIPO in (0, 9)
      and year(vd.DATADETALHE) = %1 and month(vd.DATADETALHE) = %2) as ALS_VALORMES
from tabprodutos p
where p.ATIVO = 1 and p.NAO_EXIBIR_PROD_PONTO_COMPRA = 0 and p.MADEIREIRA_TIPO not in (1, 2, 3)
  and exists (select 1 from tabvendasdetalhe vd join tabvendas v on v.NUMVENDA = vd.NUMVENDA
              where vd.CODPRODUTO = p.CODPRODUTO and v.CODEMPRESA = 1 and v.VENDATIPO in (0, 9)
                and vd.DATADETALHE >= '2021-10-21')
order by p.CODPRODUTO)"_s.arg(AAno)
        .arg(AMes);
}
