// The file deployment of the update run: what the download stage listed in
// cdsACopiar goes into the base folder and the Windows folders, once the
// scripts have run. No step stops the others: whatever cannot be installed
// stays as it was, and the run goes on to the version records.
#include "engine/copia_arquivos.h"

#include <algorithm>
#include <chrono>

#include "common/caminhos.h"
#include "common/dm_utils.h"
#include "common/modulos.h"
#include "common/regional.h"
#include "engine/dm_atualizador.h"

namespace {

using namespace std::chrono_literals;

// The old Windows system folder, where the fiscal printers' drivers and the
// suite's support tools still look for some libraries.
const QString kPastaSystem = u"C:\\Windows\\System"_s;

struct TBibliotecaSistema {
    const char16_t* nome;
    bool tambemNoDestino;  // also copied to where the download stage listed it
};
constexpr TBibliotecaSistema kBibliotecasSistema[] = {
    {u"DarumaFrameWork.dll", true}, {u"gsdll32.dll", true},       {u"credix.dll", true},
    {u"apiMerchant.dll", true},     {u"PrinterTools.dll", false},
};

// Library names are file names: Windows takes "gsdll32.DLL" for the same file.
const TBibliotecaSistema* bibliotecaSistema(const QString& AArquivo) {
    for (const auto& b : kBibliotecasSistema) {
        if (AArquivo.compare(QString::fromUtf16(b.nome), Qt::CaseInsensitive) == 0) return &b;
    }
    return nullptr;
}

QString nomeDoArquivo(const QString& ACaminho) {
    return ACaminho.mid(ACaminho.lastIndexOf(u'\\') + 1);
}

// "reports" followed by the digits of the date and the time as the machine
// writes them, so each run's old folder has a name of its own.
QString nomeReportsAntigo(TModulos& m) {
    const TFormatoRegional regional(m.plataforma.system.regional());
    const QDateTime agora = momentoLocal(m.plataforma.clock.now());
    return u"reports"_s + TdmUtils::soNumericos(regional.dataCurta(agora.date())) +
           TdmUtils::soNumericos(regional.horaLonga(agora.time()));
}

class TCopiaArquivos {
public:
    TCopiaArquivos(TdmAtualizador& atu, TModulos& m)
        : atu_(atu), m_(m), arquivos_(m.plataforma.files), base_(pastaBase()) {}

    void executa() {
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
            move(linha.ORIGEM, linha.DESTINO);
            espera(2000ms);
        } else if (linha.ARQUIVO == u"boletobancario.zip"_s) {
            if (existePasta(linha.DESTINO)) {
                log(u"renomeia diretório \"boletobancario\" desatualizado"_s);
                move(linha.DESTINO, base_ + u"\\boletobancario_ant"_s);
                espera(2000ms);
            }
            log(u"copia diretório boletobancario para o diretório Nortavo"_s);
            move(linha.ORIGEM, linha.DESTINO);
            espera(2000ms);
        } else if (linha.ARQUIVO == u"beep.zip"_s) {
            copiaBeep(linha);
        } else if (const TBibliotecaSistema* b = bibliotecaSistema(linha.ARQUIVO)) {
            copiaBiblioteca(linha, *b);
        } else {
            log(u"copia arquivo %1 para diretório Nortavo"_s.arg(linha.ARQUIVO));
            atu_.excluiCopiaAnterior(linha.DESTINO);
            const bool guardado = atu_.moveExecutavelAnterior(linha.DESTINO);
            if (!arquivos_.copyFile(paraStd(linha.ORIGEM), paraStd(linha.DESTINO), false) &&
                guardado && devolveExecutavelAnterior(m_, linha.DESTINO)) {
                log(u"O arquivo %1 não pôde ser copiado para \"%2\"; o executável anterior foi mantido."_s
                        .arg(linha.ARQUIVO, linha.DESTINO));
            }
        }
    }

    // An installed sound folder keeps the sounds the new one does not carry.
    void copiaBeep(const TLinhaACopiar& linha) {
        if (!existePasta(linha.DESTINO)) {
            log(u"copia diretório beep para o diretório Nortavo"_s);
            move(linha.ORIGEM, linha.DESTINO);
            espera(2000ms);
            return;
        }
        log(u"copia arquivos beep para o diretório Nortavo"_s);
        const QString origem = linha.ORIGEM + u"\\beeps"_s;
        const QString destino = linha.DESTINO + u"\\beeps"_s;
        for (const auto& f : arquivos_.find(paraStd(origem + u"\\*.*"_s))) {
            if ((f.attributes & ~static_cast<std::uint32_t>(plat::kAttrArchive)) != 0) continue;
            const QString nome = deStd(f.name);
            apaga(destino + u'\\' + nome);
            arquivos_.copyFile(paraStd(origem + u'\\' + nome), paraStd(destino + u'\\' + nome),
                               false);
        }
    }

    // Neither copy replaces a library already there.
    void copiaBiblioteca(const TLinhaACopiar& linha, const TBibliotecaSistema& b) {
        if (b.tambemNoDestino) {
            log(u"envia %1 para \"%2\""_s.arg(linha.ARQUIVO, linha.DESTINO));
            arquivos_.copyFile(paraStd(linha.ORIGEM), paraStd(linha.DESTINO), true);
            espera(1000ms);
        }
        const QString sistema = kPastaSystem + u'\\' + nomeDoArquivo(linha.DESTINO);
        log(u"envia %1 para \"%2\""_s.arg(linha.ARQUIVO, sistema));
        arquivos_.copyFile(paraStd(linha.ORIGEM), paraStd(sistema), true);
    }

    void log(const QString& texto) { atu_.logAtualizacao(texto, 1); }
    void espera(std::chrono::milliseconds tempo) { m_.plataforma.clock.sleep(tempo); }
    bool existePasta(const QString& pasta) const {
        return arquivos_.directoryExists(paraStd(pasta));
    }
    void move(const QString& de, const QString& para) {
        arquivos_.moveFile(paraStd(de), paraStd(para));
    }
    void apaga(const QString& arquivo) {
        if (arquivos_.fileExists(paraStd(arquivo))) arquivos_.deleteFile(paraStd(arquivo));
    }

    TdmAtualizador& atu_;
    TModulos& m_;
    plat::FileSystem& arquivos_;
    const QString base_;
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
