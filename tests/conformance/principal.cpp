// The platform's contract, one case per behaviour, run against whichever half
// of the platform this program was built with: the emulation, or Windows
// (under Wine here). Prints one line per case and a closing count.
#include <cstdio>
#include <cstring>

#include "casos.h"

using namespace conformidade;

namespace {

struct Registro {
    const char* nome;
    Caso caso;
};

constexpr Registro kCasos[] = {
    {"arquivos: uma falha nao muda nada", falhasDeArquivoNaoMudamNada},
    {"arquivos: operacoes que dao certo", operacoesDeArquivo},
    {"arquivos: leitura e escrita por posicao", leituraEEscritaPorPosicao},
    {"arquivos: pesquisa por padrao", pesquisaPorPadrao},
    {"arquivos: caminhos do Windows", caminhosDoWindows},
    {"arquivos: nomes fora do code page", nomesForaDoCodePage},
    {"arquivos: arvore fora do code page", arvoreForaDoCodePage},
    {"arquivos: programa em execucao", programaEmExecucao},
    {"arquivos: aberto sem partilhar apagar", arquivoAbertoSemPartilharApagar},
    {"erros: textos do sistema", textosDosErros},
    {"servicos: ciclo de um servico", cicloDeUmServico},
    {"registro: vista do programa", registroNaVistaDoPrograma},
    {"shell: execucao", execucaoPeloShell},
    {"trava: outro processo nao pega", travaNomeadaEntreProcessos},
    {"sistema: fatos do computador", fatosDoComputador},
    {"sistema: nucleos da afinidade", nucleosDaAfinidade},
    {"sistema: sha-256", somaSha256},
    {"sistema: configuracoes regionais", configuracoesRegionais},
    {"credix: entrega os valores", credixEntregaOsValores},
    {"duravel: gravacao de um arquivo inteiro", gravacaoDuravel},
    {"duravel: renomeacao", renomeacaoDuravel},
    {"duravel: renomeacao de programa em execucao", renomeacaoDuravelDeProgramaEmExecucao},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strncmp(argv[1], "--", 2) == 0) return executaFilho(argc, argv);
    const char* filtro = argc > 1 ? argv[1] : "";
    int passaram = 0, falharam = 0, pulados = 0;
    for (const auto& [nome, caso] : kCasos) {
        if (!std::strstr(nome, filtro)) continue;
        std::printf("%s\n", nome);
        std::fflush(stdout);
        Verificacao v;
        {
            Bancada bancada(argv[0]);
            caso(bancada, v);
        }
        if (v.falhas() > 0) {
            ++falharam;
        } else if (v.pulado()) {
            ++pulados;
        } else {
            ++passaram;
        }
        std::fflush(stdout);
    }
    std::printf("%d passed, %d failed, %d skipped\n", passaram, falharam, pulados);
    return falharam == 0 && passaram + pulados > 0 ? 0 : 1;
}
