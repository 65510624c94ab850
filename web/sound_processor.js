
// The page's sound player (appended to the sound instance's glue, createHalvoraSound, to make
// halvora-sound.js, which the page adds to its audio worklet). The module is rendered here, on the
// audio thread, slice by slice as the output takes it, so a busy page cannot starve the sound.
//
// processorOptions: { wasm: the sound instance's bytes, song: the module's bytes, order, row }.
// To the page, for each render quantum that rendered a slice (and the first): { type: 'slice',
// anchor: [song frames at the start of the quantum, context time of that start], limit: song frames
// handed to the output by the end of the quantum, reports: one per slice rendered, [frames, order,
// row, ended, levels x 10, instruments struck...] }; or { type: 'error', message } once, then
// silence. From the page: { type: 'stop' } ends the player.
//
// openSoundInstance is also used on the main thread (the page's test renders the same span there).

// The worklet's scope has neither `performance` nor `crypto`, which the instance's C library reads
// for its clock and for the seed of libopenmpt's random generator (dither is off and the module
// uses no random effects, so the seed never reaches the sound): a clock from Date, and seed bytes
// from Math.random. Nothing else in the worklet asks for random bytes.
if (typeof performance === 'undefined') globalThis.performance = { now: function () { return Date.now(); } };
if (typeof crypto === 'undefined') {
  globalThis.crypto = {
    getRandomValues: function (bytes) {
      for (let i = 0; i < bytes.length; ++i) bytes[i] = Math.floor(Math.random() * 256);
      return bytes;
    },
  };
}

// The calls of a started sound instance (`sound`, what createHalvoraSound made).
function soundCalls(sound) {
  const reportAt = sound._hs_report();
  const report = function () {
    const heap = sound.HEAPU8.buffer;
    const words = new Int32Array(heap, reportAt, 6 + 10 + 128);
    const levels = new Float32Array(heap, reportAt + 24, 10);
    const out = [new Float64Array(heap, reportAt, 1)[0], words[2], words[3], words[4]];
    for (let c = 0; c < 10; ++c) out.push(levels[c]);
    for (let i = 0; i < words[5]; ++i) out.push(words[16 + i]);
    return out;
  };
  return {
    sound: sound,
    sliceFrames: sound._hs_slice_frames(),
    // Loads the module from `bytes` (a Uint8Array); the sound layer's error code.
    load: function (bytes) {
      const at = sound._hs_alloc(bytes.length);
      if (!at) return 12;
      sound.HEAPU8.set(bytes, at);
      const error = sound._hs_load(at, bytes.length);
      sound._hs_free(at);
      return error;
    },
    // Starts at (order, row); the error code. report() then tells the start position.
    start: function (order, row) { return sound._hs_start(order, row); },
    // The next `count` frames: interleaved 16-bit stereo (a view valid until the next call).
    render: function (count) {
      return new Int16Array(sound.HEAPU8.buffer, sound._hs_render(count), 2 * count);
    },
    // What the latest start or render left: [frames, order, row, ended, levels x 10, instruments struck...].
    report: report,
    orderCount: function () { return sound._hs_order_count(); },
    channelCount: function () { return sound._hs_channel_count(); },
    endedOrder: function () { return sound._hs_ended_order(); },
    playableOrders: function () { return sound._hs_playable_orders(); },
    orderRows: function (order) { return sound._hs_order_rows(order); },
    startFrames: function () { return sound._hs_start_frames(); },
  };
}

// A sound instance compiled synchronously from `wasm` (bytes), with `song` loaded and started at
// (order, row): the worklet's, and the page test's reference render.
function openSoundInstance(wasm, song, order, row) {
  const sound = { wasmBinary: wasm, print: function () {}, printErr: function () {} };
  createHalvoraSound(sound);  // compiled and started synchronously (no asynchronous compilation)
  const calls = soundCalls(sound);
  const loaded = calls.load(new Uint8Array(song));
  if (loaded !== 0) throw new Error('the module could not be loaded (error ' + loaded + ')');
  const started = calls.start(order, row);
  if (started !== 0) throw new Error('the module could not start (error ' + started + ')');
  return {
    sliceFrames: calls.sliceFrames,
    // The next slice and its report.
    render: function () {
      const samples = calls.render(calls.sliceFrames);
      return { samples: samples, report: calls.report() };
    },
  };
}

// A sound instance on the page's thread from `compiled` (a WebAssembly.Module the page compiled
// asynchronously), instantiated at once (the glue binds its exports as it starts): its calls.
function startSoundInstance(compiled) {
  const sound = {
    print: function () {}, printErr: function () {},
    instantiateWasm: function (imports, receive) {
      const instance = new WebAssembly.Instance(compiled, imports);
      receive(instance, compiled);
      return instance.exports;
    },
  };
  createHalvoraSound(sound);
  return soundCalls(sound);
}

if (typeof AudioWorkletProcessor === 'function') {
  class HalvoraSoundProcessor extends AudioWorkletProcessor {
    constructor(options) {
      super();
      const o = options.processorOptions;
      this.songFrames = 0;  // frames handed to the output
      this.stopped = false;
      this.failed = false;
      try {
        this.sound = openSoundInstance(o.wasm, o.song, o.order, o.row);
      } catch (e) {
        this.fail(e);
      }
      const frames = this.sound ? this.sound.sliceFrames : 256;
      this.left = new Float32Array(frames);
      this.right = new Float32Array(frames);
      this.fill = frames;  // read position in the slice; the slice's length: nothing left
      this.port.onmessage = (e) => { if (e.data && e.data.type === 'stop') this.stopped = true; };
    }

    fail(e) {
      if (this.failed) return;
      this.failed = true;
      this.sound = null;
      this.port.postMessage({ type: 'error', message: String(e && e.message || e) });
    }

    // The next slice into the FIFO; its report to the page.
    renderSlice() {
      let slice;
      try {
        slice = this.sound.render();
      } catch (e) {
        this.fail(e);
        this.left.fill(0);
        this.right.fill(0);
        this.fill = 0;
        return null;
      }
      const s = slice.samples;
      for (let i = 0; i < this.left.length; ++i) {
        this.left[i] = s[2 * i] / 32768;
        this.right[i] = s[2 * i + 1] / 32768;
      }
      this.fill = 0;
      return slice.report;
    }

    process(inputs, outputs) {
      if (this.stopped) return false;
      const out = outputs[0];
      const left = out[0], right = out[1] || out[0];
      const n = left.length;
      const anchor = [this.songFrames, currentTime];
      const reports = [];
      for (let i = 0; i < n;) {
        if (this.fill === this.left.length) {
          if (!this.sound) { left.fill(0, i); right.fill(0, i); break; }
          const report = this.renderSlice();
          if (report) reports.push(report);
          continue;
        }
        const count = Math.min(n - i, this.left.length - this.fill);
        left.set(this.left.subarray(this.fill, this.fill + count), i);
        right.set(this.right.subarray(this.fill, this.fill + count), i);
        this.fill += count;
        i += count;
      }
      this.songFrames += n;
      if (reports.length > 0 || this.failed === false && this.songFrames === n)
        this.port.postMessage({ type: 'slice', anchor: anchor, limit: this.songFrames, reports: reports });
      return true;
    }
  }
  registerProcessor('halvora-sound', HalvoraSoundProcessor);
}
