#include "services/dm_serv_monitor.h"

#include <QFile>

#include "common/caminhos.h"
#include "common/dm_utils.h"
#include "common/erro.h"
#include "common/modulos.h"
#include "common/regional.h"
#include "platform/text.h"

void TdmServMonitor::registraAcao(const QString& AAcao, const QString& ADescricao,
                                  const QString& AErro) {
    logSistemaMonitor({}, AAcao, ADescricao, AErro.isEmpty() ? u"Realizado"_s : u"Erro"_s, AErro);
}

void TdmServMonitor::logSistemaMonitor(const QString& ABanco, const QString& AAcao,
                                       const QString& ADescricao, const QString& AResultado,
                                       const QString& AExcecao) {
    const std::lock_guard trava(fLog);
    auto& plat = m_.plataforma;
    // Fixed paths: the monitor's logs do not follow the base folder.
    plat.files.createDirectories("C:\\Nortavo\\logs");
    plat.files.createDirectories("C:\\Nortavo\\logs\\monitor");
    const QDateTime agora = momentoLocal(plat.clock.now());
    const QString nome =
        u"C:\\Nortavo\\logs\\monitor\\LogMonitorDH"_s +
        TdmUtils::soNumericos(TdmUtils::dateToString(agora.date(), u"/"_s, u"DDMMAAAA"_s)) +
        u".txt"_s;
    QFile arquivo(caminhoHost(plat.machine, nome));
    if (!arquivo.open(QIODevice::WriteOnly | QIODevice::Append)) {
        throw EErro(u"Não foi possível gravar o arquivo \"%1\"."_s.arg(nome));
    }
    const TFormatoRegional regional(plat.system.regional());
    const QString linha = regional.horaLonga(agora.time()) + u'|' + ABanco + u'|' + AAcao + u'|' +
                          ADescricao + u'|' + AResultado + u'|' + AExcecao + u"\r\n"_s;
    const std::string bytes = plat::utf8ToCodePage(paraStd(linha), plat.system.ansiCodePage());
    if (arquivo.write(bytes.data(), static_cast<qint64>(bytes.size())) < 0) {
        throw EErro(u"Não foi possível gravar o arquivo \"%1\"."_s.arg(nome));
    }
}
