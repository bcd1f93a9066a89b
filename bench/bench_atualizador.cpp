// Runs one archive or download operation of the updater on a machine, for
// the benchmarks against the standard tools.
//   bench_atualizador MACHINE compactar WINDIR WINZIP
//   bench_atualizador MACHINE descompactar WINZIP WINDIR
//   bench_atualizador MACHINE baixar ARQUIVO     (UrlDownload of the machine's Atualizador.ini)
// BENCH_TRABALHADORES=N restricts packing and unpacking to N threads (default:
// every core), for the scaling figures.
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>

#include "common/janela.h"
#include "common/modulos.h"
#include "engine/dm_atualizador.h"
#include "janela_nula.h"
#include "platform/platform.h"

using namespace Qt::StringLiterals;

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: bench_atualizador MACHINE compactar|descompactar|baixar ...\n");
        return 2;
    }
    const plat::Machine maquina = plat::Machine::open(argv[1]);
    plat::SystemClock relogio;
    plat::MachineServices servicos(maquina);
    plat::HostProcesses processos;
    plat::Platform plataforma(maquina, relogio, servicos, processos);
    JanelaNula janela;
    TModulos modulos(plataforma, janela, u"C:\\Nortavo\\Atualizador.exe"_s);
    modulos.criaModulos();
    auto& atu = *modulos.dmAtualizador;
    if (const char* n = std::getenv("BENCH_TRABALHADORES")) {
        atu.fTrabalhadoresZip = static_cast<unsigned>(std::strtoul(n, nullptr, 10));
    }
    const QString acao = QString::fromLocal8Bit(argv[2]);
    QString erro;
    bool ok = false;
    if (acao == u"compactar"_s && argc == 5) {
        ok = atu.compactarPasta(QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]),
                                u"bench"_s, erro);
    } else if (acao == u"descompactar"_s && argc == 5) {
        ok = atu.descompactarPasta(QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]),
                                   u"bench"_s, erro);
    } else if (acao == u"baixar"_s) {
        ok = atu.baixarArquivo(QString::fromLocal8Bit(argv[3]), erro, 0);
    }
    if (!ok) std::fprintf(stderr, "%s\n", qPrintable(erro));
    return ok ? 0 : 1;
}
