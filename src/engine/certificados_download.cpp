#include "engine/certificados_download.h"

#include "common/caminhos.h"
#include "common/modulos.h"
#include "transfer/canal_http.h"

using namespace Qt::StringLiterals;

bool certificadosDoArquivoCA(TModulos& modulos, QList<QSslCertificate>& certificados,
                             QString& erro) {
    const QString nome = modulos.configuracao.arquivoCA();
    if (nome.isEmpty()) return true;
    const QString depois =
        u" (ArquivoCA do Atualizador.ini). Nenhum download por https será feito até que o arquivo seja corrigido."_s;
    const auto host = modulos.plataforma.machine.hostPath(paraStd(nome));
    if (!host) {
        erro = u"O caminho \"%1\" do arquivo de certificados é inválido"_s.arg(nome) + depois;
        return false;
    }
    if (!modulos.plataforma.files.fileExists(paraStd(nome))) {
        erro = u"O arquivo de certificados \"%1\" não existe"_s.arg(nome) + depois;
        return false;
    }
    if (!leCertificadosPem(*host, nome, certificados, erro)) {
        erro += depois;
        return false;
    }
    return true;
}
