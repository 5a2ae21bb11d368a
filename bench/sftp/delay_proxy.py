#!/usr/bin/python3
"""TCP proxy on loopback that delays every byte by a fixed time in each direction, and optionally
limits each connection's rate in each direction, as a customer's own line would.

   delay_proxy.py <target-port> <one-way-delay-ms> [<up-kbit/s> <down-kbit/s>]
Prints the port it listens on, then runs until killed. Data keeps its order; only its
delivery is shifted, so the round trip grows by twice the delay. Up is from the client to the
target. With rates, each chunk is sent over its direction's line in turn (chunk bytes / rate after
the line is free) and delivered the delay after that; what waits for the line is bounded, so a
fast sender is held back by TCP as by a real line, not buffered without end.
"""

import asyncio
import sys

CHUNK = 1 << 18
RATED_CHUNK = 1 << 14  # finer steps on a slow line: 64 ms at 2 Mbit/s
RATED_QUEUE = 16       # chunks waiting for the line: 1 s at 2 Mbit/s


async def pump(reader, writer, delay, rate=None):
    loop = asyncio.get_running_loop()
    queue = asyncio.Queue(RATED_QUEUE if rate else 0)

    async def deliver():
        while True:
            due, data = await queue.get()
            if data is None:
                break
            wait = due - loop.time()
            if wait > 0:
                await asyncio.sleep(wait)
            writer.write(data)
            await writer.drain()
        writer.close()

    sender = asyncio.create_task(deliver())
    line_free = 0.0
    try:
        while True:
            data = await reader.read(RATED_CHUNK if rate else CHUNK)
            if not data:
                break
            due = loop.time()
            if rate:
                line_free = max(line_free, due) + len(data) / rate
                due = line_free
            await queue.put((due + delay, data))
    except ConnectionError:
        pass
    await queue.put((0, None))
    await sender


async def main():
    target = int(sys.argv[1])
    delay = int(sys.argv[2]) / 1000
    # kbit/s to bytes/s; none when not given
    up, down = (int(a) * 1000 / 8 for a in sys.argv[3:5]) if len(sys.argv) >= 5 else (None, None)

    async def handle(client_reader, client_writer):
        server_reader, server_writer = await asyncio.open_connection("127.0.0.1", target)
        await asyncio.gather(pump(client_reader, server_writer, delay, up),
                             pump(server_reader, client_writer, delay, down), return_exceptions=True)

    server = await asyncio.start_server(handle, "127.0.0.1", 0)
    print(server.sockets[0].getsockname()[1], flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main())
