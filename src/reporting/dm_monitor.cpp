#include "reporting/dm_monitor.h"

#include "common/dm.h"
#include "common/modulos.h"
#include "common/regional.h"
#include "services/dm_serv_monitor.h"

using namespace Qt::StringLiterals;

TdmMonitor::TdmMonitor(TModulos& modulos)
    : conBackup(modulos.configuracao,
                u"dmMonitor.conBackup.%1"_s.arg(reinterpret_cast<quintptr>(this))),
      m_(modulos) {
    conBackup.Params[u"DriverID"_s] = u"MySQL"_s;
}

void TdmMonitor::conectaBancoLocal(const QString& ADataBase) {
    conBackup.setConnected(false);
    conBackup.Params[u"Server"_s] = u"LocalHost"_s;
    conBackup.Params[u"Port"_s] = QString::number(m_.configuracao.mysqlPorta());
    conBackup.Params[u"Database"_s] = ADataBase;
    const auto& app = m_.DM->FDConnection.Params;
    conBackup.Params[u"User_Name"_s] = app.value(u"User_Name"_s);
    conBackup.Params[u"Password"_s] = app.value(u"Password"_s);
    conBackup.setConnected(true);
}

QString TdmMonitor::linhaLog(const QString& ATexto) const {
    const TFormatoRegional regional(m_.plataforma.system.regional());
    return u"\r\n"_s + regional.dataHora(momentoLocal(m_.plataforma.clock.now())) + u": "_s +
           ATexto;
}

void TdmMonitor::logMonitor(const QString& ABanco, const QString& ADescricao,
                            const QString& AResultado, const QString& AExcecao) {
    m_.dmServMonitor->logSistemaMonitor(ABanco, u"XML"_s, ADescricao, AResultado, AExcecao);
}
