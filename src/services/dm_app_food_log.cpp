#include "services/dm_app_food_log.h"

#include <QFile>

#include "common/caminhos.h"
#include "common/dm.h"
#include "common/dm_utils.h"
#include "common/modulos.h"
#include "common/regional.h"
#include "platform/text.h"

void TdmAppFoodLog::logAppFood(int AAppFood, const QString& AIdPedido, const QString& ADescricao) {
    try {
        const std::lock_guard trava(fLog);
        auto& plat = m_.plataforma;
        plat.files.createDirectories("C:\\Nortavo\\logs");
        QString pasta, prefixo;
        if (AAppFood == 0) {
            pasta = u"C:\\Nortavo\\logs\\ifood"_s;
            prefixo = u"LogIFood_"_s;
        } else if (AAppFood == 1) {
            pasta = u"C:\\Nortavo\\logs\\wifire"_s;
            prefixo = u"LogWiFire_"_s;
        } else {
            return;
        }
        plat.files.createDirectories(paraStd(pasta));
        const QDateTime agora = momentoLocal(plat.clock.now());
        const QString nome =
            pasta + u'\\' + prefixo +
            TdmUtils::soNumericos(TdmUtils::dateToString(agora.date(), u"/"_s, u"DDMMAAAA"_s)) +
            u".txt"_s;
        QFile arquivo(caminhoHost(plat.machine, nome));
        if (!arquivo.open(QIODevice::WriteOnly | QIODevice::Append)) return;
        const TFormatoRegional regional(plat.system.regional());
        const QString momento =
            regional.dataCurta(agora.date()) + u" - "_s + regional.horaLonga(agora.time());
        const QString original = m_.DM ? m_.DM->gOriginalFileName : QString();
        const QString linha = TdmUtils::insereCaracter(u"D"_s, u" "_s, momento, 26) +
                              TdmUtils::insereCaracter(u"D"_s, u" "_s, original, 20) +
                              TdmUtils::insereCaracter(u"D"_s, u" "_s, AIdPedido, 37) + ADescricao +
                              u"\r\n"_s;
        const std::string bytes = plat::utf8ToCodePage(paraStd(linha), plat.system.ansiCodePage());
        arquivo.write(bytes.data(), static_cast<qint64>(bytes.size()));
    } catch (...) {
    }
}
