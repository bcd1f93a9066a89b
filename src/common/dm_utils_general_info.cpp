#include "common/dm_utils_general_info.h"

#include "common/caminhos.h"
#include "common/modulos.h"

bool TdmUtilsGeneralInfo::isWindows64() {
    return m_.plataforma.system.isWow64();
}

QString TdmUtilsGeneralInfo::pubNomeComputador() {
    return deStd(m_.plataforma.system.computerName()).left(15);
}

bool TdmUtilsGeneralInfo::rodandoComoAdmin() {
    return m_.plataforma.system.isAdmin();
}
