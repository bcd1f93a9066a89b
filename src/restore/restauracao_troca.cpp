// The restore's replacement of the installation's files and folders, with
// the replaced ones kept until the restore holds.
#include "common/caminhos.h"
#include "common/falhas_arquivo.h"
#include "platform/machine.h"
#include "restore/restauracao_etapas.h"

namespace fs = std::filesystem;

namespace {

bool existe(const fs::path& caminho) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(caminho, ec));
}

// A rename where it can be one; across volumes (the backup folder on another
// disk than the data folder) a copy under a temporary name renamed into
// place, then the removal of the source: `para` exists only once it is
// whole, which is what the undoing relies on.
void move(const fs::path& de, const fs::path& para, std::error_code& ec) {
    fs::rename(de, para, ec);
    if (ec != std::errc::cross_device_link) return;
    ec.clear();
    fs::path parcial = para;
    parcial += ".parcial";
    std::error_code ignorado;
    fs::remove_all(parcial, ignorado);
    fs::copy(de, parcial, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (!ec) fs::rename(parcial, para, ec);
    if (ec) {
        fs::remove_all(parcial, ignorado);
        return;
    }
    fs::remove_all(de, ec);
}

}  // namespace

QString TTrocaInstalacao::nome(const fs::path& caminho) const {
    return deStd(maquina_.windowsPathOf(caminho));
}

void TTrocaInstalacao::retoma(const std::vector<TRegistroRestauracao::Troca>& lista) {
    trocas_.clear();
    for (const auto& t : lista) {
        Troca troca;
        troca.alvo = maquina_.hostPath(paraStd(t.alvo)).value_or(fs::path());
        if (!t.guardado.isEmpty()) {
            troca.guardado = maquina_.hostPath(paraStd(t.guardado)).value_or(fs::path());
        }
        trocas_.push_back(troca);
    }
}

std::vector<TRegistroRestauracao::Troca> TTrocaInstalacao::registro() const {
    std::vector<TRegistroRestauracao::Troca> lista;
    for (const Troca& t : trocas_) {
        lista.push_back({nome(t.alvo), t.guardado.empty() ? QString() : nome(t.guardado)});
    }
    return lista;
}

// Names the piece in the record, then moves what is there aside.
QString TTrocaInstalacao::guarda(const fs::path& alvo) {
    Troca troca{alvo, {}};
    std::error_code ec;
    if (existe(alvo)) {
        fs::create_directories(anterior_, ec);
        troca.guardado = anterior_ / (std::to_string(trocas_.size()) + "_");
        troca.guardado += alvo.filename();  // its own name, never through the code page
    }
    if (ec) {
        return u"Não foi possível criar o diretório \"%1\": %2."_s.arg(nome(anterior_),
                                                                       motivoDoSistema(ec).texto);
    }
    trocas_.push_back(troca);
    if (QString erro = registra_ ? registra_() : QString(); !erro.isEmpty()) {
        trocas_.pop_back();
        return erro;
    }
    if (troca.guardado.empty()) return {};
    move(alvo, troca.guardado, ec);
    if (!ec) return {};
    return u"Não foi possível tirar \"%1\" do lugar: %2."_s.arg(nome(alvo),
                                                                motivoDoSistema(ec).texto);
}

QString TTrocaInstalacao::substitui(const fs::path& novo, const fs::path& alvo) {
    if (QString erro = guarda(alvo); !erro.isEmpty()) return erro;
    std::error_code ec;
    fs::create_directories(alvo.parent_path(), ec);
    if (!ec) move(novo, alvo, ec);
    if (ec) {
        return u"Não foi possível colocar \"%1\" no lugar: %2."_s.arg(nome(alvo),
                                                                      motivoDoSistema(ec).texto);
    }
    return {};
}

QString TTrocaInstalacao::retira(const fs::path& alvo) {
    return guarda(alvo);
}

QStringList TTrocaInstalacao::desfaz() {
    while (!trocas_.empty()) {
        const Troca& t = trocas_.back();
        std::error_code ec;
        if (t.alvo.empty()) {
            return {
                u"O registro da restauração nomeia um caminho que não existe neste computador."_s};
        }
        if (!t.guardado.empty() && existe(t.guardado)) {
            // The kept copy is whole (it exists only once it is): whatever
            // came into its place, whole or cut, goes.
            if (existe(t.alvo)) fs::remove_all(t.alvo, ec);
            if (!ec) move(t.guardado, t.alvo, ec);
        } else if (t.guardado.empty() && existe(t.alvo)) {
            fs::remove_all(t.alvo, ec);
        }
        // A kept copy that is not there was never moved: the original is
        // still in its place.
        if (ec) {
            return {u"Não foi possível devolver \"%1\": %2."_s.arg(nome(t.alvo),
                                                                   motivoDoSistema(ec).texto)};
        }
        trocas_.pop_back();
        if (QString erro = registra_ ? registra_() : QString(); !erro.isEmpty()) return {erro};
    }
    return {};
}
