// WASI shim: the few system calls the playground's engine makes; standard output and error as text.
"use strict";
var wasiShim = (function () {
  const SUCCESS = 0;
  const EBADF = 8;
  const ESPIPE = 70;
  const CHARACTER_DEVICE = 2;
  const RIGHT_FD_WRITE = 64n;

  // What ends the module's run when it calls exit or abort: no code of the page runs on.
  class Exit extends Error {
    constructor(code) {
      super("the engine exited with status " + code);
      this.code = code;
    }
  }

  // A shim for one instance: `imports` to instantiate with, then attach(memory).
  function create() {
    let memory = null;
    const chunks = {1: [], 2: []};
    const view = () => new DataView(memory.buffer);
    const setZero = (...addresses) => {
      for (const at of addresses) {
        view().setUint32(at, 0, true);
      }
      return SUCCESS;
    };

    const imports = {
      fd_write(fd, iovs, count, written) {
        if (chunks[fd] === undefined) {
          return EBADF;
        }
        const v = view();
        let total = 0;
        for (let k = 0; k < count; ++k) {
          const at = v.getUint32(iovs + 8 * k, true);
          const length = v.getUint32(iovs + 8 * k + 4, true);
          chunks[fd].push(new Uint8Array(memory.buffer, at, length).slice());
          total += length;
        }
        v.setUint32(written, total, true);
        return SUCCESS;
      },
      // A character device that cannot seek: stdio then buffers by line, not fully.
      fd_fdstat_get(fd, stat) {
        if (fd < 0 || fd > 2) {
          return EBADF;
        }
        const v = view();
        v.setUint8(stat, CHARACTER_DEVICE);
        v.setUint16(stat + 2, 0, true);
        v.setBigUint64(stat + 8, RIGHT_FD_WRITE, true);
        v.setBigUint64(stat + 16, 0n, true);
        return SUCCESS;
      },
      // fcntl brings it in for F_SETFL, which nothing of the engine asks for.
      fd_fdstat_set_flags: (fd) => (fd >= 0 && fd <= 2 ? SUCCESS : EBADF),
      fd_seek: () => ESPIPE,
      fd_close: (fd) => (fd >= 0 && fd <= 2 ? SUCCESS : EBADF),
      // No folder is opened in advance: the engine reads no file.
      fd_prestat_get: () => EBADF,
      environ_sizes_get: (count, size) => setZero(count, size),
      args_sizes_get: (count, size) => setZero(count, size),
      proc_exit(code) {
        throw new Exit(code);
      },
    };

    return {
      imports,
      attach(instanceMemory) {
        memory = instanceMemory;
      },
      // What descriptor `fd` (1 or 2) was given since the last take, as text.
      take(fd) {
        const parts = chunks[fd];
        chunks[fd] = [];
        let length = 0;
        for (const part of parts) {
          length += part.length;
        }
        const bytes = new Uint8Array(length);
        let at = 0;
        for (const part of parts) {
          bytes.set(part, at);
          at += part.length;
        }
        return new TextDecoder().decode(bytes);
      },
    };
  }

  return {create, Exit};
})();
