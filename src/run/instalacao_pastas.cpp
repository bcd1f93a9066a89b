// The folders that the deployment replaces as a whole: the bank layouts, the
// sounds and, for a later start, the reports. A folder that cannot take its
// place leaves the installed one as it was.
#include <chrono>

#include "common/caminhos.h"
#include "common/dm_utils.h"
#include "common/modulos.h"
#include "common/regional.h"
#include "engine/dm_atualizador.h"
#include "run/copia_arquivos.h"

namespace {

using namespace std::chrono_literals;

constexpr TBibliotecaSistema kBibliotecasSistema[] = {
    {u"DarumaFrameWork.dll", true}, {u"gsdll32.dll", true},       {u"credix.dll", true},
    {u"apiMerchant.dll", true},     {u"PrinterTools.dll", false},
};

}  // namespace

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

QString nomeReportsAntigo(TModulos& AModulos) {
    const TFormatoRegional regional(AModulos.plataforma.system.regional());
    const QDateTime agora = momentoLocal(AModulos.plataforma.clock.now());
    return u"reports"_s + TdmUtils::soNumericos(regional.dataCurta(agora.date())) +
           TdmUtils::soNumericos(regional.horaLonga(agora.time()));
}

std::optional<TMotivo> instalaPastaBoleto(TdmAtualizador& AAtu, TModulos& AModulos,
                                          const QString& AOrigem, const QString& ADestino) {
    auto& arquivos = AModulos.plataforma.files;
    auto& relogio = AModulos.plataforma.clock;
    const QString anterior = pastaBase() + u"\\boletobancario_ant"_s;
    bool afastado = false;
    if (arquivos.directoryExists(paraStd(ADestino))) {
        AAtu.logAtualizacao(u"renomeia diretório \"boletobancario\" desatualizado"_s, 1);
        afastado = arquivos.moveFile(paraStd(ADestino), paraStd(anterior));
        relogio.sleep(2000ms);
        if (!afastado) return motivoDaPasta(AModulos, ADestino, anterior);
    }
    AAtu.logAtualizacao(u"copia diretório boletobancario para o diretório Nortavo"_s, 1);
    std::optional<TMotivo> falha;
    if (!arquivos.moveFile(paraStd(AOrigem), paraStd(ADestino))) {
        falha = motivoDaPasta(AModulos, AOrigem, ADestino);
        if (afastado) arquivos.moveFile(paraStd(anterior), paraStd(ADestino));
    }
    relogio.sleep(2000ms);
    return falha;
}

std::optional<TMotivo> instalaPastaBeep(TdmAtualizador& AAtu, TModulos& AModulos,
                                        const QString& AOrigem, const QString& ADestino,
                                        const TSomNaoInstalado& semInstalar) {
    auto& arquivos = AModulos.plataforma.files;
    if (!arquivos.directoryExists(paraStd(ADestino))) {
        AAtu.logAtualizacao(u"copia diretório beep para o diretório Nortavo"_s, 1);
        std::optional<TMotivo> falha;
        if (!arquivos.moveFile(paraStd(AOrigem), paraStd(ADestino))) {
            falha = motivoDaPasta(AModulos, AOrigem, ADestino);
        }
        AModulos.plataforma.clock.sleep(2000ms);
        return falha;
    }
    AAtu.logAtualizacao(u"copia arquivos beep para o diretório Nortavo"_s, 1);
    const QString origem = AOrigem + u"\\beeps"_s;
    const QString destino = ADestino + u"\\beeps"_s;
    for (const auto& f : arquivos.find(paraStd(origem + u"\\*.*"_s))) {
        if ((f.attributes & ~static_cast<std::uint32_t>(plat::kAttrArchive)) != 0) continue;
        const QString nome = deStd(f.name);
        const TResultadoInstalacao r =
            instalaArquivo(AAtu, AModulos, origem + u'\\' + nome, destino + u'\\' + nome, true);
        if (!r.instalado) semInstalar(origem + u'\\' + nome, destino + u'\\' + nome, r);
    }
    return std::nullopt;
}

std::optional<TMotivo> instalaPastaReports(TdmAtualizador& AAtu, TModulos& AModulos,
                                           const QString& AOrigem) {
    auto& arquivos = AModulos.plataforma.files;
    const QString reports = pastaBase() + u"\\reports"_s;
    const QString antigo = pastaBase() + u'\\' + nomeReportsAntigo(AModulos);
    bool afastado = false;
    if (arquivos.directoryExists(paraStd(reports))) {
        AAtu.logAtualizacao(u"renomeia diretório \"reports\" desatualizado"_s, 1);
        afastado = arquivos.moveFile(paraStd(reports), paraStd(antigo));
        if (!afastado) return motivoDaPasta(AModulos, reports, antigo);
    }
    AAtu.logAtualizacao(u"copia diretório reports para o diretório Nortavo"_s, 1);
    if (!arquivos.moveFile(paraStd(AOrigem), paraStd(reports))) {
        const TMotivo m = motivoDaPasta(AModulos, AOrigem, reports);
        if (afastado) arquivos.moveFile(paraStd(antigo), paraStd(reports));
        return m;
    }
    if (afastado) migraRelatoriosPersonalizados(AAtu, AModulos, antigo);
    return std::nullopt;
}
