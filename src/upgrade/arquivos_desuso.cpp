// Files that earlier versions of the suite installed and no version uses any
// more. Files of the base folder and of the old system folder go; those of
// the 32-bit system folder are only renamed aside, since a program may still
// load them and Windows would refuse the deletion while it does.
#include "common/caminhos.h"
#include "common/dm_utils.h"
#include "common/modulos.h"
#include "engine/dm_atualizador.h"

namespace {

constexpr const char16_t* kBaseAntigos[] = {
    u"estatix.exe",
    u"EtiquixPPLA.exe",
    u"Etiquix.exe",
    u"NorMonitor.exe",
    u"NortavoEnviaEmail.dll",
    u"Estoquix.exe",
    u"DelBats.bat",
    u"Install.bat",
    u"Install32.bat",
    u"InstallTerminal.bat",
    u"InstallTerminalXP.bat",
    u"InstallXP.bat",
    u"instaladorservidor.zip",
    u"NortavoPDVTouch.exe",
    u"LanzorTouch.exe",
    u"Fundo.jpg",
    u"memo.txt",
    u"Atualizador_ant.exe",
    u"Renovix_ant.exe",
    u"Renovix.zip",
    u"Compactix.exe",
    u"_Nortavo.exe",
    u"Nortavo_ant.exe",
    u"Nortavo_anterior.exe",
    u"Nortavo_antigo.exe",
    u"Nortavo__.exe",
    u"__Nortavo.exe",
    u"credix_invalida.dll",
    u"BemaFI32.dll",
    u"elgin.dll",
    u"libeay32.dll",
    u"MP2032.dll",
    u"P05.dll",
    u"ssleay32.dll",
    u"ConsultaExportada.xls",
    u"NortavoMon.ini",
    u"Nortavo.zip",
    u"FSistConsultaCNPJ.dll",
    u"Veranix.exe",
    u"Lojix.exe",
    u"ConfiguradorNortavo.exe",
    u"Agendix.exe",
};

constexpr const char16_t* kPastasAntigas[] = {u"SQL", u"DLL", u"boletobancario\\bancos"};

constexpr const char16_t* kDaruma[] = {u"DarumaFrameWork.xml", u"DarumaFrameWork.dll"};

// Fiscal-printer libraries once installed into the Windows folders.
constexpr const char16_t* kImpressorasSistema[] = {
    u"DarumaFrameWork.xml", u"DarumaFrameWork.dll", u"BemaFI32.dll",
    u"BemaFI32.ini",        u"elgin.dll",           u"InterfaceEpson.dll",
};

constexpr const char16_t* kBibliotecasBase[] = {
    u"BemaFI32.ini", u"InterfaceEpson.dll", u"BorlndMM.dll",
    u"libpq.dll",    u"libpq721.dll",       u"SiUSBXp.dll",
};

constexpr const char16_t* kBibliotecasSistema[] = {
    u"BorlndMM.dll", u"libpq.dll",   u"libpq721.dll",     u"SiUSBXp.dll",
    u"credix.dll",   u"gsdll32.dll", u"libeay32.dll",     u"libmysql.dll",
    u"MP2032.dll",   u"P05.dll",     u"PrinterTools.dll", u"ssleay32.dll",
};

// The 32-bit system folder as a 32-bit program names it; on 64-bit Windows
// the first resolves to the second, which then has nothing left.
constexpr const char16_t* kPastasSistema32[] = {u"C:\\Windows\\System32", u"C:\\Windows\\SysWOW64"};

class Limpeza {
public:
    explicit Limpeza(TModulos& m) : m_(m), arquivos_(m.plataforma.files) {}

    template <std::size_t N>
    void exclui(const QString& pasta, const char16_t* const (&nomes)[N]) {
        for (const char16_t* nome : nomes) {
            const std::string caminho = paraStd(pasta + u'\\' + QString::fromUtf16(nome));
            if (arquivos_.fileExists(caminho)) arquivos_.deleteFile(caminho);
        }
    }

    // An "apagar_" name already taken by an earlier run leaves the file as it is.
    template <std::size_t N>
    void renomeiaNasPastasSistema(const char16_t* const (&nomes)[N]) {
        for (const char16_t* pasta : kPastasSistema32) {
            for (const char16_t* nome : nomes) {
                const QString p = QString::fromUtf16(pasta) + u'\\';
                const QString n = QString::fromUtf16(nome);
                if (!arquivos_.fileExists(paraStd(p + n))) continue;
                arquivos_.moveFile(paraStd(p + n), paraStd(p + u"apagar_"_s + n));
            }
        }
    }

    void removePastas(const QString& base) {
        for (const char16_t* pasta : kPastasAntigas) {
            const QString caminho = base + u'\\' + QString::fromUtf16(pasta);
            if (arquivos_.directoryExists(paraStd(caminho))) m_.dmUtils->deletarDiretorio(caminho);
        }
    }

private:
    TModulos& m_;
    const plat::FileSystem& arquivos_;
};

}  // namespace

void TdmAtualizador::deletaArquivosDesuso() {
    logAtualizacao(u"Excluindo arquivos em desuso"_s, 1);
    // Nothing here may end the run: whatever stays is tried again next time.
    try {
        Limpeza limpeza(m_);
        const QString base = pastaBase();
        const QString sistema = u"C:\\Windows\\System"_s;
        limpeza.exclui(base, kBaseAntigos);
        limpeza.removePastas(base);
        limpeza.exclui(base, kDaruma);
        limpeza.exclui(sistema, kImpressorasSistema);
        limpeza.renomeiaNasPastasSistema(kImpressorasSistema);
        limpeza.exclui(base, kBibliotecasBase);
        limpeza.renomeiaNasPastasSistema(kBibliotecasSistema);
    } catch (...) {
    }
    logAtualizacao(u"Excluindo arquivos em desuso (Ok)"_s, 1);
}
