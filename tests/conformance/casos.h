#pragma once

#include <chrono>

#include "bancada.h"
#include "platform/clock.h"
#include "verificacao.h"

namespace conformidade {

// Polls until the condition holds or the limit passes; the last answer.
template <typename Condicao>
bool aguarda(Condicao condicao, std::chrono::milliseconds limite = std::chrono::seconds(15)) {
    plat::SystemClock relogio;
    const auto fim = relogio.now() + limite;
    while (!condicao()) {
        if (relogio.now() >= fim) return condicao();
        relogio.sleep(std::chrono::milliseconds(50));
    }
    return true;
}

using Caso = void (*)(Bancada&, Verificacao&);

void falhasDeArquivoNaoMudamNada(Bancada&, Verificacao&);
void operacoesDeArquivo(Bancada&, Verificacao&);
void leituraEEscritaPorPosicao(Bancada&, Verificacao&);
void pesquisaPorPadrao(Bancada&, Verificacao&);
void caminhosDoWindows(Bancada&, Verificacao&);
void nomesForaDoCodePage(Bancada&, Verificacao&);
void arvoreForaDoCodePage(Bancada&, Verificacao&);
void programaEmExecucao(Bancada&, Verificacao&);
void arquivoAbertoSemPartilharApagar(Bancada&, Verificacao&);
void textosDosErros(Bancada&, Verificacao&);
void cicloDeUmServico(Bancada&, Verificacao&);
void registroNaVistaDoPrograma(Bancada&, Verificacao&);
void execucaoPeloShell(Bancada&, Verificacao&);
void travaNomeadaEntreProcessos(Bancada&, Verificacao&);
void fatosDoComputador(Bancada&, Verificacao&);
void nucleosDaAfinidade(Bancada&, Verificacao&);
void somaSha256(Bancada&, Verificacao&);
void configuracoesRegionais(Bancada&, Verificacao&);
void credixEntregaOsValores(Bancada&, Verificacao&);
void gravacaoDuravel(Bancada&, Verificacao&);
void renomeacaoDuravel(Bancada&, Verificacao&);
void renomeacaoDuravelDeProgramaEmExecucao(Bancada&, Verificacao&);

// What the children of the cases do, by their first argument.
int executaFilho(int argc, char** argv);

}  // namespace conformidade
