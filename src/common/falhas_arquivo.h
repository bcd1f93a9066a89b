#pragma once

// Words for the failures of files, archives and downloads. The system's own
// messages are English on this side, and an administrator reads
// these texts on the errors page: system errors are given in the words a
// Portuguese Windows uses, the original text goes to the log only.
#include <QString>
#include <cstdint>
#include <filesystem>
#include <new>
#include <system_error>

#include "common/caminhos.h"
#include "platform/machine.h"

using namespace Qt::StringLiterals;

// What the administrator can do about a cause, when it is one we can tell.
enum class TCausa {
    Outra,
    DiscoCheio,
    EmUso,
    SomenteLeitura,
    AcessoNegado,
    JaExiste,
    NaoEncontrado
};

// A cause as it goes after a colon ("…: não há espaço suficiente no disco."):
// lower-case start, no final stop. `original` is the system's or the
// library's own text, for the log.
struct TMotivo {
    QString texto;
    QString original;
    TCausa causa = TCausa::Outra;
};

// A failure of a job: the text for the errors page and the original words
// it came from, if any. Empty text: no failure.
struct TFalha {
    TFalha() = default;
    TFalha(const QString& t) : texto(t) {}  // NOLINT: a plain text is a failure without original
    TFalha(const QString& t, const QString& o) : texto(t), original(o) {}
    QString texto;
    QString original;
    bool ocorreu() const { return !texto.isEmpty(); }
};

// The system's message for a Windows error code, as FormatMessage writes it
// (the emulation gives a Portuguese Windows' words); empty when unknown.
QString mensagemDoWindows(std::uint32_t codigoWindows);

TMotivo motivoDoSistema(const std::error_code& ec);
TMotivo motivoDoSistema(int codigoErrno);
// Causes told by looking at the file rather than by an error code.
TMotivo motivoSomenteLeitura();
TMotivo motivoEmUso();
TMotivo motivoDiscoCheio();

// What the administrator should do before the updater tries again.
QString oQueFazer(TCausa causa);

// The log line of a failure: its text, and the original words after it.
QString linhaDeLog(const TFalha& falha);

// The file system may still raise where a job does not expect it (a folder
// removed under a walk of the platform, no memory left): the job then fails
// with a text like any other failure instead of ending the stage.
template <typename Tarefa>
TFalha comFalhasDeArquivo(const plat::Machine& maquina, Tarefa tarefa) {
    try {
        return tarefa();
    } catch (const std::filesystem::filesystem_error& e) {
        const TMotivo m = motivoDoSistema(e.code());
        return {
            u"Falha ao acessar \"%1\": %2."_s.arg(deStd(maquina.windowsPathOf(e.path1())), m.texto),
            QString::fromLocal8Bit(e.what())};
    } catch (const std::bad_alloc&) {
        return {u"Não há memória suficiente para concluir a tarefa."_s, u"std::bad_alloc"_s};
    }
}
