#include "common/caminhos.h"
#include "common/dm_utils.h"
#include "common/erro.h"
#include "common/modulos.h"
#include "platform/ini_profile.h"

namespace {

std::optional<std::filesystem::path> arquivoIni(TModulos& m, const QString& caminho) {
    return m.plataforma.machine.hostPath(paraStd(caminho));
}

[[noreturn]] void falhaEscrita(const QString& caminho) {
    throw EErro(u"Unable to write to %1"_s.arg(caminho));
}

}  // namespace

QString TdmUtils::getFromConfig(const QString& ASessao, const QString& AIdent,
                                const QString& AConfigPath) {
    const auto arquivo = arquivoIni(m_, AConfigPath);
    if (!arquivo) return {};
    return deStd(plat::profile::getString(*arquivo, paraStd(ASessao), paraStd(AIdent), {},
                                          m_.plataforma.system.ansiCodePage()));
}

QString TdmUtils::setToConfig(const QString& ASessao, const QString& AIdent,
                              const QString& AInformacao, const QString& AConfigPath) {
    const auto arquivo = arquivoIni(m_, AConfigPath);
    if (!arquivo ||
        !plat::profile::writeString(*arquivo, paraStd(ASessao), paraStd(AIdent),
                                    paraStd(AInformacao), m_.plataforma.system.ansiCodePage())) {
        falhaEscrita(AConfigPath);
    }
    return {};
}

void TdmUtils::deleteFromConfig(const QString& ASessao, const QString& AIdent,
                                const QString& AConfigPath) {
    if (const auto arquivo = arquivoIni(m_, AConfigPath)) {
        plat::profile::writeString(*arquivo, paraStd(ASessao), paraStd(AIdent), std::nullopt,
                                   m_.plataforma.system.ansiCodePage());
    }
}

void TdmUtils::delSectionFromConfig(const QString& ASessao, const QString& AConfigPath) {
    const auto arquivo = arquivoIni(m_, AConfigPath);
    if (!arquivo || !plat::profile::deleteSection(*arquivo, paraStd(ASessao),
                                                  m_.plataforma.system.ansiCodePage())) {
        falhaEscrita(AConfigPath);
    }
}
