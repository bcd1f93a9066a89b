// The lumber figures of company 1, sent as insert scripts to the lumber
// marketplace.
#include <QList>

#include "common/erro.h"
#include "common/modulos.h"
#include "reporting/consultas_estatisticas.h"
#include "reporting/dm_monitor.h"
#include "reporting/dm_online.h"

using namespace Qt::StringLiterals;

namespace {

// A text of the company database as a literal of the marketplace script.
// The script carries no backslashes (the runner drops them), so a quote is
// doubled, never escaped, and a name arrives as it is, quote included.
QString literalMercado(const QString& ATexto) {
    QString texto = ATexto;
    texto.remove(u'\\');
    texto.replace(u"'"_s, u"''"_s);
    return u'\'' + texto + u'\'';
}

// A decimal with a point; an empty value counts as 0.
QString decimalMercado(const QVariant& AValor) {
    return QString::number(AValor.isNull() ? 0.0 : AValor.toDouble(), 'g', 15);
}

struct MesAno {
    int mes = 0;
    int ano = 0;
};

const QString kMesAtual =
    u"select month(now()) as ALS_MONTH,year(now()) as ALS_YEAR,HANDLE from tabdollar where CODIGO = 1"_s;
const QString kUltimos12Meses =
    u"select month(DATAVENDA) as ALS_MONTH,year(DATAVENDA) as ALS_YEAR,(select HANDLE from "
    u"tabdollar where CODIGO = 1) as HANDLE\n"
    u"from tabvendas where DATAVENDA < date_format(now() ,'%Y-%m-01') and DATAVENDA > "
    u"date_sub(now(), interval 12 month)\n"
    u"group by month(DATAVENDA) order by year(DATAVENDA),month(DATAVENDA)"_s;

}  // namespace

QString TdmMonitor::sendEstatisticaMad(int AHandle, const QString& ADataBase, QString& ALog) {
    ALog.clear();
    QString resultado;
    const auto falha = [&](const QString& texto) { resultado += u' ' + texto; };
    if (AHandle == 0) {
        logMonitor(ADataBase, u"Estatistica de Madeireira, Banco: "_s + ADataBase, u"Erro"_s,
                   u"Handle do Cliente esta 0"_s);
        ALog = u"Handle do Cliente esta 0 para busca da estatística de Madeireira"_s;
        return u"Handle do Cliente esta 0"_s;
    }
    try {
        conectaBancoLocal(ADataBase);
    } catch (const EErro& e) {
        logMonitor(ADataBase, u"Estatistica de Madeireira, Banco: "_s + ADataBase, u"Erro"_s,
                   e.mensagem());
        ALog =
            u"Falha na conexão do banco local para coleta de informações para estatística "
            u"de madeireira. Motivo: "_s +
            e.mensagem();
        return ALog;
    }
    TFDQuery qry(conBackup);
    const auto encerra = [&]() {
        qry.close();
        conBackup.setConnected(false);
        return resultado;
    };

    int handleEmpresa1 = 0;
    QString segmento;
    try {
        qry.setSql(u"select HANDLE,SEGMENTO_EMPRESA from tabdollar where CODIGO = 1"_s);
        qry.open();
        ALog += linhaLog(u"Verificação para segmento na busca de estatísticas de madeireira"_s);
        handleEmpresa1 = qry.field(u"HANDLE"_s).toInt();
        segmento = qry.field(u"SEGMENTO_EMPRESA"_s).toString();
    } catch (const EErro& e) {
        qry.close();
        logMonitor(ADataBase, u"tabestmadgrupo, Banco: "_s + ADataBase, u"Erro"_s, e.mensagem());
        const QString texto =
            u"Falha na coleta de informações para tabestmadgrupo. Motivo: "_s + e.mensagem();
        ALog += linhaLog(texto);
        falha(texto);
        return encerra();
    }
    if (segmento != u"Madeireira"_s) {
        logMonitor(ADataBase, u"tabestmadgrupo, Banco: "_s + ADataBase, u"Erro"_s,
                   u"Tentativa de envio de estatística de madeireira sem estar no segmento "
                   u"madeireira"_s);
        const QString texto =
            u"Falha na coleta de informações para tabestmadgrupo. Motivo: o segmento não é de "
            u"madeireira"_s;
        ALog += linhaLog(texto);
        falha(texto);
        return encerra();
    }

    auto& online = *m_.dmOnline;
    const QString erro = online.conectarBancoOnlineMercMad();
    if (!erro.isEmpty()) {
        online.desconectarBancoOnlineMercMad();
        logMonitor(ADataBase, u"Estatistica de Uso, Banco: "_s + ADataBase, u"Erro"_s,
                   u"Não conectou ao banco online de mercado madeira. Motivo: "_s + erro);
        ALog =
            u"Não conectou ao banco online de mercado madeira para busca da estatística. "
            u"Motivo: "_s +
            erro;
        falha(ALog);
        return encerra();
    }

    // The months the marketplace still lacks for one kind of figures: the last
    // twelve with sales on a first upload, the current one when the previous
    // month is missing, none when it is there.
    const auto mesesAEnviar = [&](const QString& tabela, bool limita) {
        auto& mad = online.qryMercadoMad;
        mad.close();
        mad.setSql(u"select CODIGO from %1 where HANDLE = :vp1%2"_s.arg(
            tabela, limita ? u" limit 1"_s : QString()));
        mad.setParam(u"vp1"_s, handleEmpresa1);
        mad.open();
        QString lista;
        if (mad.recordCount() == 0) {
            lista = kUltimos12Meses;
            ALog += linhaLog(u"seleção da estatística de cubico dos últimos 12 meses"_s);
        } else {
            mad.close();
            mad.setSql(
                u"select CODIGO from %1 where HANDLE = :vp1 and MES = month(current_date - "
                u"interval 1 month)"_s.arg(tabela));
            mad.addSql(u"and ANO = year(current_date - interval 1 month) limit 1"_s);
            mad.setParam(u"vp1"_s, handleEmpresa1);
            mad.open();
            if (mad.recordCount() == 0) lista = kMesAtual;
        }
        mad.close();
        QList<MesAno> meses;
        if (lista.isEmpty()) return meses;
        qry.close();
        qry.setSql(lista);
        qry.open();
        for (qry.first(); !qry.eof(); qry.next()) {
            const MesAno m{qry.field(u"ALS_MONTH"_s).toInt(), qry.field(u"ALS_YEAR"_s).toInt()};
            if (m.mes > 0) meses << m;
        }
        qry.close();
        return meses;
    };
    // Runs one month's script and reports it.
    const auto envia = [&](const QString& cabecalho, const QStringList& tuplas, const QString& tipo,
                           const MesAno& m) {
        QString script = cabecalho;
        for (const QString& t : tuplas) script += u'(' + t + u"), "_s;
        script += u"*****"_s;
        script.replace(u"), *****"_s, u");"_s);
        QString retorno;
        const QString quando = u"do mês %1 no ano %2"_s.arg(m.mes).arg(m.ano);
        if (online.executaScriptMad(script, retorno)) {
            ALog += linhaLog(u"envio de estatísticas dos %1 de madeireira %2"_s.arg(tipo, quando));
        } else {
            ALog +=
                linhaLog(u"Falha no envio de estatísticas dos %1 de madeireira %2. Motivo: "_s.arg(
                             tipo, quando) +
                         retorno);
        }
    };

    for (const MesAno& m : mesesAEnviar(u"tabestmadgrupo"_s, true)) {
        qry.close();
        qry.setSql(sqlEstatisticaMadGrupo(m.ano, m.mes));
        qry.open();
        QStringList tuplas;
        for (qry.first(); !qry.eof(); qry.next()) {
            tuplas << QStringList{QString::number(handleEmpresa1),
                                  QString::number(qry.field(u"CODGRUPO"_s).toLongLong()),
                                  literalMercado(qry.field(u"GRUPO"_s).toString()),
                                  QString::number(qry.field(u"CODSUBGRUPO"_s).toLongLong()),
                                  literalMercado(qry.field(u"SUBGRUPO"_s).toString()),
                                  decimalMercado(qry.field(u"ALS_MEDIA_VENDA"_s)),
                                  decimalMercado(qry.field(u"ALS_ESTOQUE_M3"_s)),
                                  decimalMercado(qry.field(u"ALS_VALOR_MES"_s)),
                                  QString::number(m.mes),
                                  QString::number(m.ano)}
                          .join(u',');
        }
        qry.close();
        envia(
            u"insert into tabestmadgrupo(HANDLE,CODGRUPO,GRUPO,CODSUBGRUPO,SUBGRUPO,MEDIA_VENDA,"
            u"ESTOQUE_M3,VALOR_MES,MES,ANO) values"_s,
            tuplas, u"grupos"_s, m);
    }

    for (const MesAno& m : mesesAEnviar(u"tabestmadprod"_s, false)) {
        qry.close();
        qry.setSql(sqlEstatisticaMadProduto(m.ano, m.mes));
        qry.open();
        QStringList tuplas;
        for (qry.first(); !qry.eof(); qry.next()) {
            tuplas << QStringList{QString::number(handleEmpresa1),
                                  QString::number(qry.field(u"CODPRODUTO"_s).toLongLong()),
                                  literalMercado(qry.field(u"NOMEPRODUTO"_s).toString()),
                                  decimalMercado(qry.field(u"ALS_MEDIAMENSAL"_s)),
                                  decimalMercado(qry.field(u"ESTOQUE"_s)),
                                  decimalMercado(qry.field(u"ALS_VALORMES"_s)),
                                  QString::number(m.mes),
                                  QString::number(m.ano)}
                          .join(u',');
        }
        qry.close();
        envia(
            u"insert into tabestmadprod(HANDLE,CODPRODUTO,NOMEPRODUTO,MEDIAMENSAL,ESTOQUE,"
            u"VALOR_MES,MES,ANO) values"_s,
            tuplas, u"produtos"_s, m);
    }

    online.desconectarBancoOnlineMercMad();
    return encerra();
}
