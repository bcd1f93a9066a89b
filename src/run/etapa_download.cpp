// The download stage of the update run: every file of the pending versions
// into dwd, the module and folder archives unpacked there, and the copy list
// that the deployment installs once the scripts have run. Nothing outside dwd
// changes here but the lumber module's removal, so a failure leaves the
// installation as it was.
#include <algorithm>
#include <chrono>
#include <climits>

#include "common/caminhos.h"
#include "common/erro.h"
#include "common/janela.h"
#include "common/modulos.h"
#include "engine/dm_atualizador.h"
#include "run/assinatura_manifesto.h"
#include "run/download_antecipado.h"
#include "transfer/retomada.h"

namespace {

// Archives that carry a whole folder of the base folder, of their own name.
QString pastaDoArquivo(const QString& arquivo) {
    for (const char16_t* pasta : {u"reports", u"beep", u"boletobancario"}) {
        if (arquivo == QString::fromUtf16(pasta) + u".zip"_s) return QString::fromUtf16(pasta);
    }
    return {};
}

// The business segment of the current row of cdsBanco; a walk that ran past
// the end stays on the last row, as the verification leaves it.
QString segmentoAtual(const TTabela<TLinhaBanco>& cdsBanco) {
    if (cdsBanco.recordCount() == 0) return {};
    const size_t indice = std::min(cdsBanco.recNo(), cdsBanco.recordCount()) - 1;
    return cdsBanco.linhas()[indice].SEGMENTO_EMPRESA;
}

// One downloaded file that is neither a program nor a script: unpacked when
// it must be, and listed for the deployment.
class PreparaCopia {
public:
    PreparaCopia(TdmAtualizador& dm, plat::FileSystem& arquivos, plat::Clock& relogio)
        : dm_(dm), arquivos_(arquivos), relogio_(relogio) {}

    bool operator()(const TLinhaVerArquivo& linha, QString& AExceptionMessage) {
        const QString base = pastaBase();
        const QString dwd = base + u"\\dwd"_s;
        const QString& nome = linha.ARQUIVO;
        const QString pasta = pastaDoArquivo(nome);
        const bool compactado = nome.contains(u".zip"_s);
        QString executavel = nome;
        executavel.replace(u".zip"_s, u".exe"_s);

        QString origem = dwd + u'\\' + nome;
        QString destino;
        // Unpacked already, by an archive of this same run.
        if (compactado && pasta.isEmpty() && existe(dwd + u'\\' + executavel)) return true;

        // A folder archive is installed as a folder of the base folder, which
        // only its unpacking ("P") provides; no other code can place it.
        const bool codigoValido =
            linha.DESTINO == u"P"_s ||
            (pasta.isEmpty() && (linha.DESTINO == u"W"_s || linha.DESTINO == u"S"_s));
        if (!codigoValido) {
            AExceptionMessage =
                u"O destino \"%1\" do arquivo \"%2\" não é válido; a atualização não sabe onde instalar este arquivo."_s
                    .arg(linha.DESTINO, nome);
            dm_.logAtualizacao(AExceptionMessage, 1);
            return false;
        }

        if (linha.DESTINO == u"P"_s) {
            if (!compactado) {
                destino = base + u'\\' + nome;
            } else {
                QString erro;
                if (!dm_.descompactarPasta(origem, dwd,
                                           u"Descompactando o arquivo \"%1\""_s.arg(nome), erro)) {
                    return falhaAoDescompactar(nome, executavel, erro, AExceptionMessage);
                }
                // An archive without what it must carry would have the
                // deployment put away the installed copy and install nothing.
                const QString esperado = pasta.isEmpty() ? executavel : pasta;
                const QString caminho = dwd + u'\\' + esperado;
                if (pasta.isEmpty() ? !arquivos_.fileExists(paraStd(caminho))
                                    : !arquivos_.directoryExists(paraStd(caminho))) {
                    const QString erroConteudo =
                        u"O arquivo \"%1\" não contém \"%2\"."_s.arg(nome, esperado);
                    dm_.logAtualizacao(erroConteudo, 1);
                    return falhaAoDescompactar(nome, executavel, erroConteudo, AExceptionMessage);
                }
                relogio_.sleep(std::chrono::milliseconds(1000));
                origem = dwd + u'\\' + executavel;
                destino = base + u'\\' + executavel;
            }
        } else if (linha.DESTINO == u"W"_s) {
            destino = u"C:\\Windows\\"_s + nome;
        } else {
            destino = u"C:\\Windows\\System32\\"_s + nome;
        }

        if (!pasta.isEmpty()) {
            origem = dwd + u'\\' + pasta;
            destino = base + u'\\' + pasta;
        }
        dm_.cdsACopiar.append({nome, origem, destino});
        return true;
    }

private:
    bool existe(const QString& caminho) const { return arquivos_.fileExists(paraStd(caminho)); }

    // A failed unpacking takes the archive and its program out of dwd.
    bool falhaAoDescompactar(const QString& nome, const QString& executavel, const QString& erro,
                             QString& AExceptionMessage) {
        const QString dwd = pastaBase() + u"\\dwd\\"_s;
        for (const QString& caminho : {dwd + nome, dwd + executavel}) {
            dm_.logAtualizacao(
                u"Verificando se existe o arquivo \"%1\", se existir tenta excluir."_s.arg(caminho),
                1);
            if (existe(caminho)) arquivos_.deleteFile(paraStd(caminho));
        }
        AExceptionMessage = erro;
        return false;
    }

    TdmAtualizador& dm_;
    plat::FileSystem& arquivos_;
    plat::Clock& relogio_;
};

}  // namespace

bool TdmAtualizador::baixaArquivosAtualizacaoNortavo(QString& AExceptionMessage) {
    auto& janela = m_.frmPrincAtualizacao;
    auto& arquivos = m_.plataforma.files;
    const QString total = QString::number(gTotalArquivosDownload);
    // Nothing writes to staging from here on: each file is taken from there
    // or fetched here, never both.
    TDownloadAntecipado* antecipado = m_.downloadAntecipado.get();
    if (antecipado) antecipado->para();
    logAtualizacao(u"Iniciando o download dos arquivos de atualização."_s, 1);
    janela.setTexto(u"lblAtuDownload"_s, u"0/"_s + total);
    cdsACopiar.recria();

    PreparaCopia preparaCopia(*this, arquivos, m_.plataforma.clock);
    int baixados = 0;
    cdsVerArquivos.ordenaPor([](const TLinhaVerArquivo& l) { return l.VER; });
    for (cdsVerArquivos.first(); !cdsVerArquivos.eof(); cdsVerArquivos.next()) {
        const TLinhaVerArquivo linha = cdsVerArquivos.atual();
        configuraBarraProgresso(static_cast<int>(std::clamp<qint64>(linha.TAMANHO, 0, INT_MAX)));
        QString erro;
        bool baixou = false;
        if (antecipado && antecipado->tomaArquivo(linha)) {
            setLabelSituacao(u"Download: %1"_s.arg(linha.ARQUIVO));
            atualizaBarraProgresso(linha.TAMANHO);
            baixou = true;
        } else {
            // A file the background transfer left unfinished goes on from its part.
            if (antecipado) antecipado->entregaParcial(linha.ARQUIVO);
            try {
                // Checked as it arrives: a file that is not the published one
                // is deleted before it is unpacked, run or listed for installing.
                std::optional<TArquivoEsperado> esperado;
                if (!linha.SHA256.isEmpty()) {
                    esperado = TArquivoEsperado{QByteArray::fromHex(linha.SHA256.toLatin1()),
                                                linha.TAMANHO_EXATO};
                }
                baixou = baixarArquivo(linha.ARQUIVO, erro, 0, esperado ? &*esperado : nullptr);
            } catch (const EErro& e) {
                // The local file could not even be created (dwd missing or
                // locked); the download logged it with the system's words.
                erro = e.mensagem();
            }
        }
        if (!baixou) {
            // A name refused as a path never reached dwd: nothing of it to remove.
            if (nomeDeArquivoSimples(linha.ARQUIVO)) {
                const QString caminho = pastaBase() + u"\\dwd\\"_s + linha.ARQUIVO;
                logAtualizacao(
                    u"Verificando se existe o executável \"%1\", se existir tenta excluir."_s.arg(
                        caminho),
                    1);
                if (arquivos.fileExists(paraStd(caminho))) {
                    // A download that dropped keeps its part for the next
                    // start to go on from; nothing lists it for installing.
                    const auto host = m_.plataforma.machine.hostPath(paraStd(caminho));
                    if (host && leRetomada(*host)) {
                        logAtualizacao(
                            u"O arquivo incompleto \"%1\" fica em dwd para que o próximo download continue de onde este parou."_s
                                .arg(caminho),
                            1);
                    } else {
                        arquivos.deleteFile(paraStd(caminho));
                    }
                }
            }
            AExceptionMessage = erro;
            return false;
        }
        const bool somenteBaixa =
            linha.ARQUIVO.contains(u".exe"_s) || linha.ARQUIVO.contains(u".sql"_s);
        if (!somenteBaixa && !preparaCopia(linha, AExceptionMessage)) return false;
        ++baixados;
        janela.setTexto(u"lblAtuDownload"_s, QString::number(baixados) + u'/' + total);
        janela.processaMensagens();
    }

    // The lumber-purchasing module belongs only to lumber yards.
    if (segmentoAtual(cdsBanco) != u"Madeireira"_s) {
        const QString madeirix = pastaBase() + u"\\Madeirix.exe"_s;
        logAtualizacao(
            u"Não é do segmento Madeireira, verificando se o arquivo \"%1\" existe, se existir tenta excluir."_s
                .arg(madeirix),
            1);
        if (arquivos.fileExists(paraStd(madeirix))) arquivos.deleteFile(paraStd(madeirix));
    }
    // Every file is in dwd: what staging still holds is of no use, but for
    // the packages that later stages take.
    if (antecipado) antecipado->descarta(true);
    atualizaInformacoes(u"%1 arquivos baixados"_s.arg(baixados));
    return true;
}
