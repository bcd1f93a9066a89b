// Runs one upgrade script with the updater's script runner on a company
// database of a machine, for the benchmark against the mariadb client.
//   bench_scripts MACHINE DATABASE SCRIPT_FILE
// Prints "statements failures seconds" (wall time of the run alone).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

#include "common/dm.h"
#include "common/erro.h"
#include "common/janela.h"
#include "common/modulos.h"
#include "common/script_sql.h"
#include "janela_nula.h"
#include "platform/platform.h"

using namespace Qt::StringLiterals;

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench_scripts MACHINE DATABASE SCRIPT_FILE\n");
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
    auto& conexao = modulos.DM->FDConnection;
    try {
        conexao.Params[u"Server"_s] = u"LocalHost"_s;
        conexao.Params[u"Database"_s] = QString::fromLocal8Bit(argv[2]);
        conexao.setConnected(true);
        TFDScript script(conexao);
        // As the scripts stage does: a refused statement is reported and the
        // script goes on; the window is given a moment now and then.
        int feitas = 0;
        script.OnError = [](const TErroScriptSql& e) {
            std::fprintf(stderr, "line %d: %s\n", e.linha, qPrintable(e.mensagem));
        };
        script.OnProgresso = [&janela, &feitas] {
            if (++feitas % 25 == 0) janela.processaMensagens();
        };
        QElapsedTimer cronometro;
        cronometro.start();
        script.executaArquivo(QString::fromLocal8Bit(argv[3]), 1252);
        const double segundos = static_cast<double>(cronometro.nsecsElapsed()) / 1e9;
        std::printf("%d %d %.3f\n", script.executadas() + script.falhas(), script.falhas(),
                    segundos);
    } catch (const EErro& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.mensagem()));
        return 1;
    }
    return 0;
}
