#!/usr/bin/env python3
"""The vendor's download server, on loopback, for the tests, the demo and the benchmarks.

    servidor_http.py PASTA [PORTA]

Serves the files below PASTA at 127.0.0.1 (port 0 picks a free one; the port
is printed on the first line of stdout). A path that begins with a mode fails
on purpose, for the tests:
    /cortar/...  sends half of the file, then drops the connection
    /cortar=NOME/... the same for the file NOME only; the others are sent whole
    /parar/...   sends half of the file, then stops sending (for 30 s at most)
    /parar=NOME/... the same for the file NOME only; the others are sent whole
    /html/...    answers 200 with an HTML error page instead of the file
    /http10/...  answers as an HTTP/1.0 server, then closes the connection
    /eco/...     answers 200 with the request line and headers it received
    /gzip/...    compresses the file, in chunks and without a length, when
                 the client accepts gzip (as web servers do); as it is otherwise
    /pedacos/... sends the file in chunks of odd sizes, without a length
    /adulterar=NOME/... sends the file NOME whole but with one byte changed (the
                 middle one), as a tampering mirror would; the others unchanged
Files are served as a web server serves them: with an ETag and a
Last-Modified date, and a request "Range: bytes=N-" gets the rest of the file
(206 and Content-Range) unless its If-Range names another version of it
(then 200 and the whole file). "cortar" and "parar" stop at the middle of the
file, also in a range that begins before it. These modes, which may be
chained (/cair=a.zip,90,1/ignorafaixa/...), bend that for the tests:
    /cair=NOME,P,V/... the first V requests of the file NOME drop the
                 connection once P percent of the file is sent; then as usual
    /travar=NOME,P,V/... the same, but they stop sending there (for 30 s at
                 most) instead of dropping, as a stalled link does
    /ignorafaixa/... answers every request with 200 and the whole file
    /faixaerrada/... answers a range with one that begins 100 bytes too early
    /mais/...    answers a range rightly but sends 4096 bytes more than the
                 file has, without a length, then closes
    /maistamanho/... the same, with the longer length announced
    /semifrange/... answers a range even when If-Range names another version
    /semvalidador/... sends neither ETag nor Last-Modified
    /etagfixo/... sends the same ETag and date for every version of the file,
                 as a badly set-up mirror does
With the environment variable SERVIDOR_HTTP_REGISTRO, every request is added
to that file as a line: the path, the Range and the If-Range it carried ("-"
when absent), separated by tabs.
"""
import email.utils
import gzip
import http.server
import os
import sys
import threading
import time

MODOS = ("cortar", "parar", "html", "http10", "eco", "gzip", "pedacos")
AJUSTES = ("ignorafaixa", "faixaerrada", "mais", "maistamanho", "semifrange", "semvalidador",
           "etagfixo")
REGISTRO = os.environ.get("SERVIDOR_HTTP_REGISTRO")
TRAVA = threading.Lock()
QUEDAS = {}  # (segment of the mode, file) -> requests already dropped

PASTA = os.path.abspath(sys.argv[1])
BLOCO = 1 << 20


class Tratador(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        if REGISTRO:
            with TRAVA, open(REGISTRO, "a") as registro:
                registro.write("%s\t%s\t%s\n" % (self.path, self.headers.get("Range", "-"),
                                                   self.headers.get("If-Range", "-")))
        partes = self.path.split("?")[0].split("/")
        ajustes, cair = set(), None
        while len(partes) > 1 and (partes[1] in AJUSTES or partes[1].startswith("cair=") or
                                   partes[1].startswith("travar=")):
            if partes[1].startswith(("cair=", "travar=")):
                cair = partes[1]
            else:
                ajustes.add(partes[1])
            partes = [""] + partes[2:]
        modo = partes[1] if len(partes) > 1 and partes[1] in MODOS else None
        if modo:
            partes = [""] + partes[2:]
        elif len(partes) > 1 and partes[1].startswith("cortar="):
            modo = "cortar" if partes[-1] == partes[1][len("cortar="):] else None
            partes = [""] + partes[2:]
        elif len(partes) > 1 and partes[1].startswith("parar="):
            modo = "parar" if partes[-1] == partes[1][len("parar="):] else None
            partes = [""] + partes[2:]
        adulterar = False
        if modo is None and len(partes) > 1 and partes[1].startswith("adulterar="):
            adulterar = partes[-1] == partes[1][len("adulterar="):]
            partes = [""] + partes[2:]
        relativo = os.path.normpath("/".join(partes)).lstrip("/")
        caminho = os.path.join(PASTA, relativo)
        if modo == "http10":
            self.protocol_version = "HTTP/1.0"
            self.close_connection = True
            modo = None
        if modo == "eco":
            corpo = (self.requestline + "\r\n" + str(self.headers)).encode("latin-1")
            corpo = corpo.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
            self.send_response(200)
            self.send_header("Content-Length", str(len(corpo)))
            self.end_headers()
            self.wfile.write(corpo)
            return
        comprime = modo == "gzip" and "gzip" in self.headers.get("Accept-Encoding", "")
        if (comprime or modo == "pedacos") and os.path.isfile(caminho):
            with open(caminho, "rb") as arquivo:
                corpo = arquivo.read()
            self.send_response(200)
            if comprime:
                corpo = gzip.compress(corpo)
                self.send_header("Content-Encoding", "gzip")
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            inicio, tamanho = 0, 1
            while inicio < len(corpo):
                pedaco = corpo[inicio:inicio + tamanho]
                self.wfile.write(b"%x;ext=1\r\n%s\r\n" % (len(pedaco), pedaco))
                inicio += len(pedaco)
                tamanho = tamanho * 7 % 65521 + 1
            self.wfile.write(b"0\r\nX-Fim: sim\r\n\r\n")
            return
        if modo == "gzip":
            modo = None
        if modo == "html":
            corpo = b"<html><body><h1>Servidor em manutencao</h1></body></html>"
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(corpo)))
            self.end_headers()
            self.wfile.write(corpo)
            return
        if ".." in relativo.split(os.sep) or not os.path.isfile(caminho):
            corpo = b"Not Found"
            self.send_response(404)
            self.send_header("Content-Length", str(len(corpo)))
            self.end_headers()
            self.wfile.write(corpo)
            return
        tamanho = os.path.getsize(caminho)
        corte = None
        if cair:
            nome, porcento, vezes = cair.split("=", 1)[1].split(",")
            if partes[-1] == nome:
                with TRAVA:
                    feitas = QUEDAS.get((cair, relativo), 0)
                    if feitas < int(vezes):
                        QUEDAS[(cair, relativo)] = feitas + 1
                        corte = tamanho * int(porcento) // 100
        if adulterar:
            with open(caminho, "rb") as arquivo:
                corpo = bytearray(arquivo.read())
            if corpo:
                corpo[len(corpo) // 2] ^= 0x01
            self.send_response(200)
            self.send_header("Content-Length", str(len(corpo)))
            self.end_headers()
            self.wfile.write(bytes(corpo))
            return
        estado = os.stat(caminho)
        etag = '"%x-%x"' % (estado.st_mtime_ns, tamanho)
        data = email.utils.formatdate(estado.st_mtime, usegmt=True)
        if "etagfixo" in ajustes:
            etag, data = '"fixo"', "Mon, 06 Jan 2025 12:00:00 GMT"
        inicio, extra = 0, 0
        faixa = self.headers.get("Range", "")
        se = self.headers.get("If-Range")
        mesmo = se is None or se in (etag, data) or "semifrange" in ajustes
        if faixa.startswith("bytes=") and faixa.endswith("-") and mesmo and \
                "ignorafaixa" not in ajustes:
            inicio = int(faixa[len("bytes="):-1])
            if inicio >= tamanho:
                self.send_response(416)
                self.send_header("Content-Range", "bytes */%d" % tamanho)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            if "faixaerrada" in ajustes:
                inicio = max(0, inicio - 100)
            if "mais" in ajustes or "maistamanho" in ajustes:
                extra = 4096
            self.send_response(206)
            self.send_header("Content-Range", "bytes %d-%d/%d" % (inicio, tamanho - 1, tamanho))
            if "mais" in ajustes:
                self.close_connection = True
            else:
                self.send_header("Content-Length", str(tamanho - inicio + extra))
        else:
            self.send_response(200)
            self.send_header("Content-Length", str(tamanho))
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Accept-Ranges", "bytes")
        if "semvalidador" not in ajustes:
            self.send_header("ETag", etag)
            self.send_header("Last-Modified", data)
        self.end_headers()
        limite = tamanho // 2 if modo else tamanho
        if corte is not None:
            limite = corte
        enviados = inicio
        with open(caminho, "rb") as arquivo:
            arquivo.seek(inicio)
            while enviados < limite:
                dados = arquivo.read(min(BLOCO, limite - enviados))
                if not dados:
                    break
                self.wfile.write(dados)
                enviados += len(dados)
        if extra and enviados == tamanho:
            self.wfile.write(b"#" * extra)
        self.wfile.flush()
        if modo == "parar" or (corte is not None and cair.startswith("travar=")):
            time.sleep(30)
        if modo or corte is not None:
            self.close_connection = True


servidor = http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[2]) if len(sys.argv) > 2 else 0), Tratador)
servidor.daemon_threads = True
print(servidor.server_address[1], flush=True)
servidor.serve_forever()
