// The file deployment of the update run: what the download stage listed in
// cdsACopiar goes into the base folder and the Windows folders, once the
// scripts have run. No step stops the others. Whatever cannot be installed
// leaves the installed file or folder as it was; the new one is kept in
// pendentes for the next start and listed, with its cause, at the end of
// the run.
#include "run/copia_arquivos.h"

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include "common/caminhos.h"
#include "common/modulos.h"
#include "engine/dm_atualizador.h"
#include "run/arquivos_pendentes.h"

namespace {

using namespace std::chrono_literals;

// The old Windows system folder, where the fiscal printers' drivers and the
// suite's support tools still look for some libraries.
const QString kPastaSystem = u"C:\\Windows\\System"_s;

class TCopiaArquivos {
public:
    TCopiaArquivos(TdmAtualizador& atu, TModulos& m)
        : atu_(atu), m_(m), arquivos_(m.plataforma.files), base_(pastaBase()), pendentes_(atu, m) {}

    void executa() {
        atu_.fNaoInstalados.clear();
        const QString reports = base_ + u"\\reports"_s;
        const QString antigo = base_ + u'\\' + nomeReportsAntigo(m_);
        const bool trazReports =
            std::any_of(atu_.cdsACopiar.linhas().begin(), atu_.cdsACopiar.linhas().end(),
                        [](const TLinhaACopiar& l) { return l.ARQUIVO == u"reports.zip"_s; });
        bool renomeado = false;
        if (trazReports && existePasta(reports)) {
            log(u"renomeia diretório \"reports\" desatualizado"_s);
            renomeado = arquivos_.moveFile(paraStd(reports), paraStd(antigo));
            if (!renomeado) {
                reportsPreso_ = motivoDaPasta(m_, reports, antigo);
                reportsPreso_->texto =
                    u"o diretório \"%1\" não pôde ser renomeado para \"%2\": %3"_s.arg(
                        reports, antigo, reportsPreso_->texto);
                log(u"Não foi possível renomear o diretório \"%1\" para \"%2\"; os relatórios instalados ficam como estão."_s
                        .arg(reports, antigo));
            }
        }

        for (const TLinhaACopiar& linha : atu_.cdsACopiar.linhas()) copia(linha);

        // The new folder did not take the old one's place: the installation
        // gets its reports back, custom layouts included.
        if (renomeado && !existePasta(reports)) {
            if (arquivos_.moveFile(paraStd(antigo), paraStd(reports))) {
                renomeado = false;
                log(u"O diretório reports novo não foi instalado; o diretório \"reports\" anterior foi restaurado."_s);
            }
        }

        log(u"excluindo arquivos de impressão do orçamento que sobram"_s);
        for (int i = 2; i <= 6; ++i) {
            apaga(reports + u"\\orca\\OrcaJatoTinta%1.fr3"_s.arg(i));
        }

        atu_.gListaPers.clear();
        // Only this run's old folder is carried over: a folder of that name
        // left by anything else has nothing to do with the installed layouts.
        if (renomeado && existePasta(reports) && existePasta(antigo)) {
            migraRelatoriosPersonalizados(atu_, m_, antigo);
        }

        excluiAplicativosEstranhos(atu_, m_);
        atu_.cdsACopiar.close();
        atu_.atualizaInformacoes(u"cópia de arquivos concluída"_s);
    }

private:
    void copia(const TLinhaACopiar& linha) {
        // The folder archives are told apart by the name the download stage
        // gave their rows.
        if (linha.ARQUIVO == u"reports.zip"_s) {
            log(u"copia diretório reports para o diretório Nortavo"_s);
            if (reportsPreso_) {
                naoInstalado(linha.ARQUIVO, linha.ORIGEM, linha.DESTINO, *reportsPreso_);
            } else if (!arquivos_.moveFile(paraStd(linha.ORIGEM), paraStd(linha.DESTINO))) {
                naoInstalado(linha.ARQUIVO, linha.ORIGEM, linha.DESTINO,
                             motivoDaPasta(m_, linha.ORIGEM, linha.DESTINO));
            } else {
                pendentes_.descarta(linha.DESTINO);
            }
            espera(2000ms);
        } else if (linha.ARQUIVO == u"boletobancario.zip"_s) {
            const auto falha = instalaPastaBoleto(atu_, m_, linha.ORIGEM, linha.DESTINO);
            resultadoPasta(linha, falha);
        } else if (linha.ARQUIVO == u"beep.zip"_s) {
            const auto falha = instalaPastaBeep(
                atu_, m_, linha.ORIGEM, linha.DESTINO,
                [this](const QString& origem, const QString& destino,
                       const TResultadoInstalacao& r) {
                    naoInstalado(nomeDoArquivo(origem), origem, destino, r.motivo, r.anteriorFora);
                });
            resultadoPasta(linha, falha);
        } else if (const TBibliotecaSistema* b = bibliotecaSistema(linha.ARQUIVO)) {
            copiaBiblioteca(linha, *b);
        } else {
            log(u"copia arquivo %1 para diretório Nortavo"_s.arg(linha.ARQUIVO));
            atu_.excluiCopiaAnterior(linha.DESTINO);
            const TResultadoInstalacao r =
                instalaArquivo(atu_, m_, linha.ORIGEM, linha.DESTINO, true);
            resultadoArquivo(linha.ARQUIVO, linha.ORIGEM, linha.DESTINO, r);
        }
    }

    // Neither copy replaces a library already there. The new file leaves
    // dwd only after both copies were tried.
    void copiaBiblioteca(const TLinhaACopiar& linha, const TBibliotecaSistema& b) {
        std::vector<std::pair<QString, TResultadoInstalacao>> copias;
        if (b.tambemNoDestino) {
            log(u"envia %1 para \"%2\""_s.arg(linha.ARQUIVO, linha.DESTINO));
            copias.emplace_back(linha.DESTINO,
                                instalaArquivo(atu_, m_, linha.ORIGEM, linha.DESTINO, false));
            espera(1000ms);
        }
        const QString sistema = kPastaSystem + u'\\' + nomeDoArquivo(linha.DESTINO);
        log(u"envia %1 para \"%2\""_s.arg(linha.ARQUIVO, sistema));
        copias.emplace_back(sistema, instalaArquivo(atu_, m_, linha.ORIGEM, sistema, false));
        for (const auto& [destino, r] : copias) {
            resultadoArquivo(linha.ARQUIVO, linha.ORIGEM, destino, r);
        }
    }

    void resultadoArquivo(const QString& arquivo, const QString& origem, const QString& destino,
                          const TResultadoInstalacao& r) {
        if (r.instalado) {
            pendentes_.descarta(destino);
        } else {
            naoInstalado(arquivo, origem, destino, r.motivo, r.anteriorFora);
        }
    }

    void resultadoPasta(const TLinhaACopiar& linha, const std::optional<TMotivo>& falha) {
        if (falha) {
            naoInstalado(linha.ARQUIVO, linha.ORIGEM, linha.DESTINO, *falha);
        } else {
            pendentes_.descarta(linha.DESTINO);
        }
    }

    // The new file or folder is kept for the next start; the run's end names
    // it with its cause and what the administrator should do.
    void naoInstalado(const QString& arquivo, const QString& origem, const QString& destino,
                      const TMotivo& motivo, const QString& anteriorFora = {}) {
        QString texto = motivo.texto + u". "_s + oQueFazer(motivo.causa);
        const QString guardado = pendentes_.guarda(arquivo, origem, destino, texto);
        if (!anteriorFora.isEmpty()) {
            const QString anterior = pendentes_.guardaAnterior(anteriorFora, destino);
            texto +=
                u" O arquivo anterior não pôde voltar para o lugar e está guardado em \"%1\"."_s
                    .arg(anterior);
        }
        QString registro = u"\"%1\" não foi instalado: %2."_s.arg(destino, motivo.texto);
        if (!guardado.isEmpty()) {
            registro +=
                u" O novo foi guardado em \"%1\" e será instalado na próxima vez que o atualizador for iniciado."_s
                    .arg(guardado);
        }
        atu_.logAtualizacao(linhaDeLog({registro, motivo.original}), 1);
        atu_.fNaoInstalados << u"- %1: %2"_s.arg(destino, texto);
    }

    void log(const QString& texto) { atu_.logAtualizacao(texto, 1); }
    void espera(std::chrono::milliseconds tempo) { m_.plataforma.clock.sleep(tempo); }
    bool existePasta(const QString& pasta) const {
        return arquivos_.directoryExists(paraStd(pasta));
    }
    void apaga(const QString& arquivo) {
        if (arquivos_.fileExists(paraStd(arquivo))) arquivos_.deleteFile(paraStd(arquivo));
    }

    TdmAtualizador& atu_;
    TModulos& m_;
    plat::FileSystem& arquivos_;
    const QString base_;
    TArquivosPendentes pendentes_;
    // Why the installed reports folder could not step aside, when it could not.
    std::optional<TMotivo> reportsPreso_;
};

}  // namespace

QString nomeSemExtensao(const QString& ACaminho) {
    const QString nome = nomeDoArquivo(ACaminho);
    const qsizetype ponto = nome.lastIndexOf(u'.');
    return ponto < 0 ? nome : nome.left(ponto);
}

void TdmAtualizador::copiaArquivosNortavo() {
    TCopiaArquivos(*this, m_).executa();
}
