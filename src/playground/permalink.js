// Permalink: what the playground shows, as a short text for the address, and back.
"use strict";
var permalink = (function () {
  const PREFIX = "#p=";

  // Deflated where the browser has it natively, else the JSON itself; the first letter says which.
  const deflating = typeof CompressionStream === "function" &&
    typeof DecompressionStream === "function";

  async function through(stream, bytes) {
    const piped = new Blob([bytes]).stream().pipeThrough(stream);
    return new Uint8Array(await new Response(piped).arrayBuffer());
  }

  function toBase64url(bytes) {
    let binary = "";
    for (let at = 0; at < bytes.length; at += 0x8000) {
      binary += String.fromCharCode(...bytes.subarray(at, at + 0x8000));
    }
    return btoa(binary).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
  }

  function fromBase64url(text) {
    if (!/^[A-Za-z0-9_-]*$/.test(text)) {
      throw new Error("it holds characters base64url has not");
    }
    if (text.length % 4 === 1) {
      throw new Error("it is cut short");
    }
    const binary = atob(text.replace(/-/g, "+").replace(/_/g, "/"));
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; ++i) {
      bytes[i] = binary.charCodeAt(i);
    }
    return bytes;
  }

  // The state as the address holds it: "#p=" then "d" (deflated) or "j" (plain), base64url.
  async function encode(state) {
    const json = new TextEncoder().encode(JSON.stringify(state));
    if (deflating) {
      return PREFIX + "d" + toBase64url(await through(new CompressionStream("deflate-raw"), json));
    }
    return PREFIX + "j" + toBase64url(json);
  }

  // Every field a state may have, and its type; anything else is a damaged link: the
  // example, its rule file when edited, input, stack, row, steps, and the tools' own: the
  // reference, its text when one's own, the check's length, the batch's lines, the word
  // whose two runs are open.
  const FIELDS = {e: "string", r: "string", i: "string", s: "string", t: "number", b: "number",
    a: "string", R: "string", u: "number", B: "string", p: "string"};

  // The state an address holds; throws with what is wrong when it holds none.
  async function decode(hash) {
    if (!hash.startsWith(PREFIX) || hash.length < PREFIX.length + 1) {
      throw new Error("it is not a playground link");
    }
    const kind = hash[PREFIX.length];
    let bytes = fromBase64url(hash.slice(PREFIX.length + 1));
    if (kind === "d") {
      if (!deflating) {
        throw new Error("this browser cannot inflate it");
      }
      try {
        bytes = await through(new DecompressionStream("deflate-raw"), bytes);
      } catch (error) {
        throw new Error("its compressed text is broken");
      }
    } else if (kind !== "j") {
      throw new Error("its kind '" + kind + "' is unknown");
    }
    let state;
    try {
      state = JSON.parse(new TextDecoder("utf-8", {fatal: true}).decode(bytes));
    } catch (error) {
      throw new Error("what it holds is not a state the page wrote");
    }
    if (state === null || typeof state !== "object" || Array.isArray(state)) {
      throw new Error("it holds no state");
    }
    for (const [key, value] of Object.entries(state)) {
      if (FIELDS[key] === undefined || typeof value !== FIELDS[key]) {
        throw new Error("its field '" + key + "' is not one of a state");
      }
    }
    if (state.e === undefined) {
      throw new Error("it names no example");
    }
    return state;
  }

  return {encode, decode, PREFIX};
})();
