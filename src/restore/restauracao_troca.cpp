// The restore's replacement of the installation's files and folders, with
// the replaced ones kept until the end.
#include "common/caminhos.h"
#include "common/falhas_arquivo.h"
#include "platform/machine.h"
#include "restore/restauracao_etapas.h"

namespace fs = std::filesystem;

namespace {

// A rename where it can be one; across volumes (the backup folder on another
// disk than the data folder) a copy followed by the removal of the source.
void move(const fs::path& de, const fs::path& para, std::error_code& ec) {
    fs::rename(de, para, ec);
    if (ec != std::errc::cross_device_link) return;
    ec.clear();
    fs::copy(de, para, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec) {
        std::error_code ignorado;
        fs::remove_all(para, ignorado);
        return;
    }
    fs::remove_all(de, ec);
}

bool existe(const fs::path& caminho) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(caminho, ec));
}

}  // namespace

QString TTrocaInstalacao::nome(const fs::path& caminho) const {
    return deStd(maquina_.windowsPathOf(caminho));
}

QString TTrocaInstalacao::guarda(const fs::path& alvo, Troca& troca) {
    troca.alvo = alvo;
    if (!existe(alvo)) return {};
    std::error_code ec;
    fs::create_directories(anterior_, ec);
    troca.guardado = anterior_ / (std::to_string(trocas_.size()) + "_");
    troca.guardado += alvo.filename();  // its own name, never through the code page
    if (!ec) move(alvo, troca.guardado, ec);
    if (!ec) return {};
    troca.guardado.clear();
    return u"Não foi possível tirar \"%1\" do lugar: %2."_s.arg(nome(alvo),
                                                                motivoDoSistema(ec).texto);
}

QString TTrocaInstalacao::substitui(const fs::path& novo, const fs::path& alvo) {
    Troca troca;
    if (QString erro = guarda(alvo, troca); !erro.isEmpty()) return erro;
    trocas_.push_back(troca);
    std::error_code ec;
    fs::create_directories(alvo.parent_path(), ec);
    if (!ec) move(novo, alvo, ec);
    if (ec) {
        return u"Não foi possível colocar \"%1\" no lugar: %2."_s.arg(nome(alvo),
                                                                      motivoDoSistema(ec).texto);
    }
    trocas_.back().colocado = true;
    return {};
}

QString TTrocaInstalacao::retira(const fs::path& alvo) {
    Troca troca;
    if (QString erro = guarda(alvo, troca); !erro.isEmpty()) return erro;
    trocas_.push_back(troca);
    return {};
}

QStringList TTrocaInstalacao::desfaz() {
    QStringList falhas;
    for (auto it = trocas_.rbegin(); it != trocas_.rend(); ++it) {
        std::error_code ec;
        if (it->colocado) fs::remove_all(it->alvo, ec);
        if (!ec && !it->guardado.empty()) move(it->guardado, it->alvo, ec);
        if (ec) {
            falhas << u"Não foi possível devolver \"%1\": %2."_s.arg(nome(it->alvo),
                                                                     motivoDoSistema(ec).texto);
        }
    }
    trocas_.clear();
    return falhas;
}
