#pragma once

#include <QString>
#include <filesystem>
#include <optional>

#include "platform/machine.h"

using namespace Qt::StringLiterals;

// The installation's base folder; most paths are built by appending to it.
inline QString pastaBase() {
    return u"c:\\nortavo"_s;
}
// The settings file, always addressed by its fixed path.
inline QString caminhoConfigIni() {
    return u"C:\\Nortavo\\Config.ini"_s;
}
inline QString caminhoAtualizadorIni() {
    return u"C:\\Nortavo\\Atualizador.ini"_s;
}

// UTF-8 text for the platform, whose services take Windows paths and every
// other text in UTF-8 and hand it to the system in Unicode.
std::string paraStd(const QString& texto);
QString deStd(const std::string& texto);

// A host path and its text in the system's own form, UTF-16 on Windows and
// UTF-8 elsewhere: never through std::string, which on Windows goes through
// the ANSI code page and loses every name outside it (Greek, emoji).
std::filesystem::path paraCaminho(const QString& texto);
QString deCaminho(const std::filesystem::path& caminho);

// A name that stays a file of its folder: no separator, drive letter, "." or "..".
// Names from the vendor's manifests must pass it before they become paths.
bool nomeDeArquivoSimples(const QString& nome);

// Host path of a Windows path of the machine; empty when it has none.
QString caminhoHost(const plat::Machine& maquina, const QString& caminhoWindows);
