#include "engine/dm_atualizador.h"

#include "common/dm.h"
#include "common/modulos.h"
#include "engine/certificados_download.h"

namespace {

TFDConnection& conexaoDoDM(TModulos& m) {
    return m.DM->FDConnection;
}

}  // namespace

TdmAtualizador::TdmAtualizador(TModulos& modulos)
    : qryAux([&modulos]() -> TFDConnection& { return conexaoDoDM(modulos); }),
      qryAux2([&modulos]() -> TFDConnection& { return conexaoDoDM(modulos); }),
      m_(modulos) {
    tmrVerificando.setInterval(5);
    tmrVerificando.setSingleShot(false);
    connect(&tmrVerificando, &QTimer::timeout, this, &TdmAtualizador::tmrVerificandoTimer);
    IdHTTP1.certificadosAdicionais = [this](QList<QSslCertificate>& c, QString& erro) {
        return certificadosDoArquivoCA(m_, c, erro);
    };
}

void TdmAtualizador::fechaComponentes() {
    qryAux.close();
    qryAux2.close();
    cdsBanco.close();
    cdsVer.close();
    cdsVerArquivos.close();
    cdsACopiar.close();
    cdsXmlUpd.close();
    cdsConexoes.close();
}
