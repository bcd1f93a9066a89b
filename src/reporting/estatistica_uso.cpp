// The usage statistics of the previous calendar month, sent to the vendor's
// online database.
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

#include "common/caminhos.h"
#include "common/dm_utils.h"
#include "common/dm_utils_general_info.h"
#include "common/erro.h"
#include "common/modulos.h"
#include "common/regional.h"
#include "reporting/consultas_estatisticas.h"
#include "reporting/dm_monitor.h"
#include "reporting/dm_online.h"

using namespace Qt::StringLiterals;

namespace {

// Native MySQL column types that tell exact decimals from floating point;
// both arrive as doubles.
constexpr int kMysqlDecimal = 0;
constexpr int kMysqlNewDecimal = 246;

// A column's value as the vendor's key-value tables keep it.
QString textoDoCampo(const QSqlField& campo, const TFormatoRegional& regional) {
    const QVariant valor = campo.value();
    switch (campo.metaType().id()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Char:
        case QMetaType::UChar:
            return QString::number(valor.toLongLong());
        case QMetaType::Double:
        case QMetaType::Float: {
            const QString numero = QString::number(valor.toDouble(), 'g', 15);
            if (campo.typeID() == kMysqlDecimal || campo.typeID() == kMysqlNewDecimal)
                return numero;
            QString local = numero;
            return local.replace(u'.', regional.separadorDecimal());
        }
        case QMetaType::QDate:
            return valor.isNull() ? QString() : valor.toDate().toString(u"yyyy-MM-dd"_s);
        case QMetaType::QTime:
            return valor.isNull() ? QString() : regional.horaLonga(valor.toTime());
        case QMetaType::QDateTime:
            return valor.isNull() ? QString() : regional.dataHora(valor.toDateTime());
        case QMetaType::QByteArray:
            return u"blobfield"_s;
        default:
            // Sent as a bound value: backslashes and quotes arrive as they are.
            return valor.isNull() ? QString() : valor.toString();
    }
}

}  // namespace

void TdmMonitor::enviaCampoValor(const QString& ATabelaLocal, const QString& AOrdem,
                                 const QString& ATabelaVendedor, int AHandleFixo, QString& ALog) {
    QSqlQuery local(conBackup.banco());
    local.setForwardOnly(true);
    if (!local.exec(u"select * from %1 order by %2"_s.arg(ATabelaLocal, AOrdem))) {
        const QSqlError erro = local.lastError();
        throw EErro(erro.databaseText().isEmpty() ? erro.text() : erro.databaseText());
    }
    const QString banco = conBackup.Params.value(u"Database"_s);
    logMonitor(banco, u"Inicio coleta de informacoes para %1"_s.arg(ATabelaLocal), {}, {});
    ALog += linhaLog(u"Inicio coleta de informações para %1"_s.arg(ATabelaLocal));
    const TFormatoRegional regional(m_.plataforma.system.regional());
    auto& qry = m_.dmOnline->qryOneLine;
    while (local.next()) {
        const QSqlRecord linha = local.record();
        const int handle = AHandleFixo >= 0 ? AHandleFixo : linha.value(u"HANDLE"_s).toInt();
        // Every name and value travels as a bound parameter, never as SQL.
        QStringList tuplas;
        for (int i = 0; i < linha.count(); ++i) {
            tuplas << u"(:h%1,current_date(),:c%1,:v%1)"_s.arg(i);
        }
        qry.close();
        qry.setSql(
            u"insert into %1(HANDLE,DATADEENVIO,CAMPO,VALOR) values "_s.arg(ATabelaVendedor) +
            tuplas.join(u", "_s));
        for (int i = 0; i < linha.count(); ++i) {
            qry.setParam(u"h%1"_s.arg(i), handle);
            qry.setParam(u"c%1"_s.arg(i), linha.fieldName(i));
            // An empty value is sent as an empty text, never as NULL.
            QString valor = textoDoCampo(linha.field(i), regional);
            if (valor.isNull()) valor = u""_s;
            qry.setParam(u"v%1"_s.arg(i), valor);
        }
        qry.execSql();
        ALog += linhaLog(u"Envio das Estatisticas da %1 para o banco online do handle %2"_s.arg(
            ATabelaLocal, QString::number(handle)));
        logMonitor(banco, u"Envio das Estatisticas da %1 para o banco online"_s.arg(ATabelaLocal),
                   u"Realizado"_s, {});
    }
}

QString TdmMonitor::sendEstatisticaUsotoFTP(int AHandle, const QString& ADataBase, QString& ALog) {
    ALog.clear();
    const QString descricao = u"Estatistica de Uso, Banco: "_s + ADataBase;
    if (AHandle == 0) {
        logMonitor(ADataBase, descricao, u"Erro"_s, u"Handle do Cliente esta 0"_s);
        ALog = u"Handle do Cliente esta 0 para busca da estatística de uso"_s;
        return u"Handle do Cliente esta 0"_s;
    }
    const QString pastaBackup = u"C:\\Nortavo\\backup"_s;
    if (!m_.plataforma.files.directoryExists(paraStd(pastaBackup))) {
        const QString falta = u"Não há diretório \""_s + pastaBackup + u'"';
        logMonitor(ADataBase, descricao, u"Erro"_s, falta);
        ALog = falta + u" para busca da estatística de uso"_s;
        return falta;
    }
    auto& online = *m_.dmOnline;
    const QString erro = online.conectarBancoOnline();
    if (!erro.isEmpty()) {
        online.desconectarBancoOnline();
        logMonitor(ADataBase, descricao, u"Erro"_s,
                   u"Não conectou ao banco online. Motivo: "_s + erro);
        ALog = u"Não conectou ao banco online para busca da estatística de uso. Motivo: "_s + erro;
        return u"Não conectou ao banco online. Motivo: "_s + erro;
    }

    const QString versao = m_.dmUtils->getFromConfig(u"DIV"_s, u"VER"_s, caminhoConfigIni());
    const QDateTime agora = momentoLocal(m_.plataforma.clock.now());
    const QDate inicioMes(agora.date().year(), agora.date().month(), 1);
    const QDate primeiroDia = inicioMes.addMonths(-1);
    const QDate ultimoDia = inicioMes.addDays(-1);
    conectaBancoLocal(ADataBase);

    TFDQuery qryEstatisticas(conBackup);
    qryEstatisticas.setSql(sqlEstatisticasUso());
    qryEstatisticas.setParam(u"VP0"_s, primeiroDia);
    qryEstatisticas.setParam(u"VP1"_s, ultimoDia);
    qryEstatisticas.open();
    const TFormatoRegional regional(m_.plataforma.system.regional());
    const QString inicio =
        u"Inicio coleta de informações para %1 Estatisticas de Uso entre %2 e %3"_s.arg(
            QString::number(qryEstatisticas.recordCount()), regional.dataCurta(primeiroDia),
            regional.dataCurta(ultimoDia));
    logMonitor(ADataBase, inicio, {}, {});
    ALog = inicio;

    const QString nomePC = u"Nome do PC: "_s + m_.dmUtilsGeneralInfo->pubNomeComputador();
    // The figures of each company, bound in the column order of the insert.
    static const char* const kContagensAntesDaData[] = {
        "ALS_CLIENTES",  "ALS_FORNECEDORES", "ALS_PRODUTOS",   "ALS_NFEVENDA",
        "ALS_NFEMANUAL", "ALS_NFSEMANUAL",   "ALS_ORCAMENTOS", "ALS_VENDAS",
        "ALS_DESPESAS",  "ALS_COMPRAS",      "ALS_BOLETOS"};
    static const char* const kContagensDepoisDaHora[] = {
        "ALS_CFEVENDA",    "ALS_CFEMANUAL",    "ALS_CONSIGNACOES", "ALS_DEVOLUCOES",
        "ALS_TROCAS",      "ALS_BONIFICACOES", "ALS_GARANTIAS",    "ALS_PREVENDA",
        "ALS_PREVCOMPRAS", "ALS_ENTREGA",      "ALS_ROMANEIOENT",  "ALS_COTACAOWEB",
        "ALS_MDFE",        "ALS_CTE",          "ALS_BLOCOK",       "ALS_CHEQUES",
        "ALS_CHEQUENOSSO", "ALS_CHAPAS",       "ALS_PCP",          "ALS_VENDEDORES",
        "ALS_SERVICOS",    "ALS_USUARIOS",     "ALS_GRUPOS",       "ALS_SUBGRUPOS",
        "ALS_GDEGRUPOS",   "ALS_MARCAS",       "ALS_AGENDA",       "ALS_PRODMAD1",
        "ALS_PRODMAD3",    "ALS_PRODMAD4",     "ALS_PRODMAD5",     "ALS_PRODMAD7",
        "ALS_PRODMAD20",   "ALS_PRODMAD21",    "ALS_MULTIEMPRESA"};

    auto& qry = online.qryOneLine;
    for (qryEstatisticas.first(); !qryEstatisticas.eof(); qryEstatisticas.next()) {
        const auto campo = [&](const char* nome) {
            return qryEstatisticas.field(QString::fromLatin1(nome));
        };
        const int handle = campo("HANDLE").toInt();
        ALog += linhaLog(u"Inserção no banco online da estatística de uso do handle "_s +
                         QString::number(handle));
        QList<QVariant> valores{handle,
                                nomePC,
                                campo("NOMEEMPRESA").toString(),
                                campo("NOMEFANTASIA").toString(),
                                versao,
                                campo("SEGMENTO_EMPRESA").toString(),
                                campo("EMPRESA_USU").toString(),
                                primeiroDia.month(),
                                primeiroDia.year(),
                                primeiroDia,
                                ultimoDia};
        for (const char* nome : kContagensAntesDaData) valores << campo(nome).toInt();
        const QDateTime momento = momentoLocal(m_.plataforma.clock.now());
        valores << momento.date() << momento.time();
        for (const char* nome : kContagensDepoisDaHora) valores << campo(nome).toInt();
        if (valores.size() != colunasEstatisticaUso().size()) {
            throw EErro(u"Estatística de uso com %1 valores para %2 colunas."_s.arg(
                QString::number(valores.size()), QString::number(colunasEstatisticaUso().size())));
        }
        qry.close();
        qry.setSql(sqlInsereEstatisticaUso());
        for (qsizetype i = 0; i < valores.size(); ++i) {
            qry.setParam(u"vp%1"_s.arg(i + 1, 2, 10, QChar(u'0')), valores[i]);
        }
        qry.execSql();
        logMonitor(ADataBase, u"Envio do XML da Estatistica para o banco online"_s, u"Realizado"_s,
                   {});
        ALog += linhaLog(u"Envio do XML da Estatistica para o banco online do handle "_s +
                         QString::number(handle));
    }

    enviaCampoValor(u"tabdollar"_s, u"CODIGO"_s, u"tabscodollar"_s, -1, ALog);
    TFDQuery empresa1(conBackup);
    empresa1.setSql(u"select HANDLE from tabdollar where CODIGO = 1"_s);
    empresa1.open();
    const int handleEmpresa1 = empresa1.field(u"HANDLE"_s).toInt();
    enviaCampoValor(u"tabcontacorrente"_s, u"ID"_s, u"tabscocontacorrente"_s, handleEmpresa1, ALog);

    qry.close();
    online.desconectarBancoOnline();
    conBackup.setConnected(false);
    return {};
}
