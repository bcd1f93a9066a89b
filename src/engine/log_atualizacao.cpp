#include <QFile>

#include "common/caminhos.h"
#include "common/dm_utils.h"
#include "common/janela.h"
#include "common/modulos.h"
#include "common/regional.h"
#include "engine/dm_atualizador.h"
#include "platform/text.h"

namespace {

QString pastaLog() {
    return pastaBase() + u"\\logs\\atualizador"_s;
}

}  // namespace

// The file is reopened for every line so that it is complete on disk at any
// moment, even if the program is killed. Logging never interrupts the caller.
void TdmAtualizador::logAtualizacao(const QString& AMensagem, int AAcao) {
    auto& plat = m_.plataforma;
    if (!plat.files.directoryExists(paraStd(pastaLog()))) {
        plat.files.createDirectories(paraStd(pastaLog()));
    }
    const TFormatoRegional regional(plat.system.regional());
    const QDateTime agora = momentoLocal(plat.clock.now());
    if (gArqLog.isEmpty()) {
        gArqLog = u"logatualizacao"_s + TdmUtils::soNumericos(regional.dataHora(agora)) + u".txt"_s;
    }
    const QString caminho = caminhoHost(plat.machine, pastaLog() + u'\\' + gArqLog);
    if (caminho.isEmpty()) return;
    QFile arquivo(caminho);
    if (AAcao != 0 && !arquivo.exists()) return;
    const auto modo = AAcao == 0 ? QIODevice::WriteOnly | QIODevice::Truncate
                                 : QIODevice::WriteOnly | QIODevice::Append;
    if (!arquivo.open(modo)) return;
    const QString linha = regional.dataHora(agora) + u' ' + AMensagem + u"\r\n"_s;
    const std::string bytes = plat::utf8ToCodePage(paraStd(linha), plat.system.ansiCodePage());
    arquivo.write(bytes.data(), static_cast<qint64>(bytes.size()));
    arquivo.close();
}

void TdmAtualizador::setLabelSituacao(const QString& ATexto) {
    m_.frmPrincAtualizacao.setTexto(u"lblProgresso"_s, ATexto);
    m_.frmPrincAtualizacao.processaMensagens();
}

void TdmAtualizador::setLabelStatus(const QString& ATexto) {
    m_.frmPrincAtualizacao.setTexto(u"lblStatus"_s, ATexto);
    m_.frmPrincAtualizacao.processaMensagens();
}

void TdmAtualizador::configuraBarraProgresso(int AMax) {
    m_.frmPrincAtualizacao.configuraBarra(u"pgbProgresso"_s, 0, AMax, 0);
    m_.frmPrincAtualizacao.processaMensagens();
}

void TdmAtualizador::atualizaBarraProgresso(qint64 AProgress) {
    m_.frmPrincAtualizacao.setPosicaoBarra(u"pgbProgresso"_s, AProgress);
    m_.frmPrincAtualizacao.processaMensagens();
}

void TdmAtualizador::atualizaInformacoes(const QString& AFrase) {
    gDetalhes += u". "_s + AFrase + u"\r\n"_s;
}

void TdmAtualizador::IdHTTP1WorkBegin(qint64 AWorkCountMax) {
    fInicioDownload = m_.plataforma.clock.now();
    fJaRecebidosDownload = 0;
    m_.frmPrincAtualizacao.setTexto(u"lblProgressoTaxa"_s, QString());
    m_.frmPrincAtualizacao.setVisivel(u"lblProgressoTaxa"_s, true);
    // The bar takes the announced length, which may exceed an int.
    m_.frmPrincAtualizacao.configuraBarra(u"pgbProgresso"_s, 0, AWorkCountMax, 0);
    m_.frmPrincAtualizacao.processaMensagens();
}

void TdmAtualizador::IdHTTP1Work(qint64 AWorkCount) {
    const auto decorrido = std::chrono::duration_cast<std::chrono::seconds>(
                               m_.plataforma.clock.now() - fInicioDownload)
                               .count();
    if (decorrido <= 0) return;
    const double taxa = static_cast<double>(AWorkCount - fJaRecebidosDownload) / 1024.0 / 1024.0 /
                        static_cast<double>(decorrido);
    const TFormatoRegional regional(m_.plataforma.system.regional());
    m_.frmPrincAtualizacao.setTexto(u"lblProgressoTaxa"_s, regional.numero(taxa, 2) + u" Mb/s"_s);
    atualizaBarraProgresso(AWorkCount);
}

void TdmAtualizador::IdHTTP1WorkContinua(qint64 AJaRecebidos) {
    fJaRecebidosDownload = AJaRecebidos;
    atualizaBarraProgresso(AJaRecebidos);
}

void TdmAtualizador::IdHTTP1WorkEnd() {
    m_.frmPrincAtualizacao.setVisivel(u"lblProgressoTaxa"_s, false);
}
