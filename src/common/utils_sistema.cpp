#include "common/caminhos.h"
#include "common/dm_utils.h"
#include "common/modulos.h"
#include "platform/pe_version.h"

QString TdmUtils::GetExeVersion(const QString& AExePath) {
    const auto host = m_.plataforma.machine.hostPath(paraStd(AExePath));
    if (!host) return {};
    const auto versao = plat::readFileVersion(*host);
    if (!versao) return {};
    const auto doisDigitos = [](unsigned v) { return QString::number(v).rightJustified(2, u'0'); };
    return u"V%1.%2.%3.%4"_s.arg((*versao)[0])
        .arg(doisDigitos((*versao)[1]), doisDigitos((*versao)[2]), doisDigitos((*versao)[3]));
}

// The updater's own file version is the project version compiled in.
QString TdmUtils::getAppVersionStr() {
    return u"%1.%2.%3.%4"_s.arg(ATUALIZADOR_VERSAO_MAJOR)
        .arg(ATUALIZADOR_VERSAO_MINOR)
        .arg(ATUALIZADOR_VERSAO_RELEASE)
        .arg(ATUALIZADOR_VERSAO_BUILD);
}

bool TdmUtils::verificaVisualCInstalado() {
    return m_.plataforma.registry.keyExists(
        "HKEY_LOCAL_MACHINE",
        "SOFTWARE\\Classes\\Installer\\Dependencies\\{f65db027-aff3-4070-886a-0d87064aabb1}");
}

bool TdmUtils::estaConectado() {
    return m_.plataforma.system.internetConnected();
}

void TdmUtils::deletarDiretorio(const QString& ACaminho) {
    m_.plataforma.files.deleteTree(paraStd(ACaminho));
}
