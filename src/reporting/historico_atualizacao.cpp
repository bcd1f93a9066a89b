// The update's history and the statistics of every company database, sent
// to the vendor at the end of the run. Whatever fails is logged and the
// update stays complete.
#include <exception>

#include "common/erro.h"
#include "common/modulos.h"
#include "common/regional.h"
#include "engine/dm_atualizador.h"
#include "reporting/dm_monitor.h"
#include "reporting/dm_online.h"

using namespace Qt::StringLiterals;

namespace {

QString mensagemDe(const std::exception& e) {
    if (const auto* erro = dynamic_cast<const EErro*>(&e)) return erro->mensagem();
    return QString::fromUtf8(e.what());
}

}  // namespace

void TdmAtualizador::finalizaEstUpd() {
    cdsVer.ordenaPor([](const TLinhaVer& l) { return l.VER; });
    const QString versao = cdsVer.recordCount() > 0 ? cdsVer.linhas().back().VERFORM : QString();

    for (TLinhaXmlUpd& linha : cdsXmlUpd.linhas()) {
        linha.VERSAO = versao;
        linha.HORAFIM = momentoLocal(m_.plataforma.clock.now()).time();
        logAtualizacao(u"informando sobre versão, hora e detalhes da atualização do Handle "_s +
                           QString::number(linha.HANDLE) + u" nas estatísticas"_s,
                       1);
    }
    logAtualizacao(
        u"enviando ao banco online as informações de %1 handle(s) sobre a atualização"_s.arg(
            cdsXmlUpd.recordCount()),
        1);

    auto& online = *m_.dmOnline;
    const QString erro = online.conectarBancoOnline();
    if (!erro.isEmpty()) {
        online.desconectarBancoOnline();
        logAtualizacao(
            u"não foi possível o envio das informações de atualização ao banco online. Motivo: "_s +
                erro,
            1);
        return;
    }

    if (!gListaPers.isEmpty()) {
        gDetalhes += u"\r\n. lista de personalizados:\r\n\r\n"_s + gListaPers.join(QString());
    }
    if (!fListArqBkps.isEmpty()) {
        gDetalhes += u"\r\n. arquivos da pasta backup:\r\n\r\n"_s + fListArqBkps.join(QString());
    }

    auto& qry = online.qryOneLine;
    for (const TLinhaXmlUpd& linha : cdsXmlUpd.linhas()) {
        const QString handle = QString::number(linha.HANDLE);
        try {
            qry.close();
            qry.setSql(
                u"insert into tabscohistatualizacao(HANDLE,VERANT,VERSAO,NOMEPC,DATAUPD,HORAINI,"
                u"HORAFIM,DETALHES)"_s);
            qry.addSql(u"values (:vp1,:vp2,:vp3,:vp4,:vp5,:vp6,:vp7,:vp8)"_s);
            qry.setParam(u"vp1"_s, linha.HANDLE);
            qry.setParam(u"vp2"_s, linha.VERANTERIOR);
            qry.setParam(u"vp3"_s, linha.VERSAO);
            qry.setParam(u"vp4"_s, linha.NOMEPC);
            qry.setParam(u"vp5"_s, linha.DATAUPD);
            // Times of day travel as date-times on the day zero of the suite.
            qry.setParam(u"vp6"_s, QDateTime(QDate(1899, 12, 30), linha.HORAINI));
            qry.setParam(u"vp7"_s, QDateTime(QDate(1899, 12, 30), linha.HORAFIM));
            qry.setParam(u"vp8"_s, gDetalhes);
            qry.execSql();
            logAtualizacao(u"envio das informações de atualização ao Banco Online do handle "_s +
                               handle + u" com sucesso"_s,
                           1);
            qry.close();
            qry.setSql(u"update tabclientes set SCO_VERSAO = :vp2 where HANDLE = :vp1"_s);
            qry.setParam(u"vp1"_s, linha.HANDLE);
            qry.setParam(u"vp2"_s, linha.VERSAO);
            qry.execSql();
            logAtualizacao(u"versão da atualização no Banco Online do handle "_s + handle +
                               u" inserida com sucesso"_s,
                           1);
        } catch (const std::exception& e) {
            logAtualizacao(
                u"falha no envio das informações de atualização ao Banco Online do handle "_s +
                    handle + u". Motivo: "_s + mensagemDe(e),
                1);
        }
    }
    cdsXmlUpd.close();
    qry.close();
    online.desconectarBancoOnline();
}

void TdmAtualizador::envioEstatisticas() {
    setLabelSituacao(u"Finalizando a atualização..."_s);
    logAtualizacao(u"enviando estatísticas de uso ao FTP"_s, 1);
    auto& monitor = *m_.dmMonitor;
    for (const TLinhaBanco& banco : cdsBanco.linhas()) {
        QString resultado;
        QString log;
        // Each kind and each database on its own: a failure is logged and the
        // pass goes on.
        const auto envia = [&](auto&& operacao, const QString& falha) {
            resultado.clear();
            log.clear();
            try {
                resultado = operacao(banco.HANDLE, banco.DATABASE, log);
            } catch (const std::exception& e) {
                logAtualizacao(falha, 1);
                logAtualizacao(resultado.isEmpty() ? mensagemDe(e) : resultado, 1);
            } catch (...) {
                logAtualizacao(falha, 1);
                logAtualizacao(resultado, 1);
            }
            if (!log.isEmpty()) logAtualizacao(log, 1);
        };
        envia([&](int h, const QString& b,
                  QString& l) { return monitor.sendEstatisticaUsotoFTP(h, b, l); },
              u"falha no envio de estatísticas de uso ao FTP"_s);
        envia([&](int h, const QString& b,
                  QString& l) { return monitor.sendEstatisticaMad(h, b, l); },
              u"falha no envio de estatísticas de madeireira ao FTP"_s);
    }
    cdsBanco.first();
    atualizaInformacoes(u"envio de estatísticas realizado"_s);
}
