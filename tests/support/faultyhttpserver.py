# A faulty HTTP server for tests: a request for a path below "/500/" gets status 500; one below
# "/slow/" gets a whole body that comes in small pieces over about three seconds; one below
# "/trickle/" gets a body of 900 bytes, one byte every 300 ms (four and a half minutes), until the
# client goes; every other request gets a Content-Length larger than the body that follows, then
# the connection closes.
# Listens on 127.0.0.1 only, on a free port that it prints as http.server does.
import socket
import time

BODY = b"0123456789"
ANNOUNCED = 1000


def answer(request):
    path = request.split(b" ")[1] if request.count(b" ") >= 2 else b"/"
    if path.startswith(b"/500/"):
        return b"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"
    header = ("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
              f"Content-Length: {ANNOUNCED}\r\nConnection: close\r\n\r\n")
    return header.encode("ascii") + BODY


def send_slowly(connection):
    pieces = 30
    header = ("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
              f"Content-Length: {pieces * len(BODY)}\r\nConnection: close\r\n\r\n")
    connection.sendall(header.encode("ascii"))
    for _ in range(pieces):
        time.sleep(0.1)
        connection.sendall(BODY)


def trickle(connection):
    length = 900
    header = ("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
              f"Content-Length: {length}\r\nConnection: close\r\n\r\n")
    try:
        connection.sendall(header.encode("ascii"))
        for _ in range(length):
            connection.sendall(b"x")
            time.sleep(0.3)
    except OSError:
        pass


with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as server:
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen()
    port = server.getsockname()[1]
    print(f"Serving HTTP on 127.0.0.1 port {port} (http://127.0.0.1:{port}/) ...", flush=True)
    while True:
        connection, _ = server.accept()
        with connection:
            request = b""
            while b"\r\n\r\n" not in request and len(request) < 65536:
                chunk = connection.recv(4096)
                if not chunk:
                    break
                request += chunk
            if request.split(b" ")[1:2] and request.split(b" ")[1].startswith(b"/slow/"):
                send_slowly(connection)
            elif request.split(b" ")[1:2] and request.split(b" ")[1].startswith(b"/trickle/"):
                trickle(connection)
            else:
                connection.sendall(answer(request))
