// The picture exports' encoding: pixels read back in bands for the shell's encoder, and the
// page's own encoder where the shell has none or refuses.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createPictureExport, ENCODE_FAILED_MESSAGE } from "../../ui/export/picture.js";
import { BAND_BYTES } from "../../ui/export/raster-plan.js";

// A raster whose pixel at (x, y) holds x and y in its red and green bytes.
function fakeRaster(width, height, pageBlob = new Blob([new Uint8Array([1, 2, 3])], { type: "image/png" })) {
  const reads = [];
  return {
    width,
    height,
    reads,
    toBlobCalls: 0,
    getContext: () => ({
      getImageData(x, y, w, h) {
        reads.push([x, y, w, h]);
        const data = new Uint8ClampedArray(w * h * 4);
        for (let row = 0; row < h; row += 1) {
          for (let col = 0; col < w; col += 1) data.set([col & 0xff, (y + row) & 0xff, 0, 255], (row * w + col) * 4);
        }
        return { data };
      },
    }),
    toBlob(done) {
      this.toBlobCalls += 1;
      done(pageBlob);
    },
  };
}

const pictureWith = (nativeEncoder) => createPictureExport({ state: {}, canvas: {}, render() {}, doc: {}, win: {}, nativeEncoder });

test("native encoding: bands top to bottom, each the rows it names, the file from the last answer", async () => {
  const width = 3000;
  const height = Math.ceil((2.5 * BAND_BYTES) / (width * 4));
  const raster = fakeRaster(width, height);
  const calls = [];
  const encoder = async (request) => {
    const [pixels] = request.pixels;
    calls.push({ ...request, pixels: undefined, length: pixels.length, firstGreen: pixels[1], lastGreen: pixels[pixels.length - 3] });
    const done = request.top + pixels.length / (width * 4) === height;
    return done ? { bytes: new Uint8Array([0x89, 0x50, 0x4e, 0x47]) } : null;
  };
  const blob = await pictureWith(() => encoder).canvasBlob(raster, "image/jpeg", 0.94);
  assert.equal(blob.type, "image/jpeg");
  assert.deepEqual([...new Uint8Array(await blob.arrayBuffer())], [0x89, 0x50, 0x4e, 0x47]);
  assert.equal(calls.length, 3);
  assert.equal(raster.toBlobCalls, 0);
  let next = 0;
  for (const call of calls) {
    assert.equal(call.top, next);
    assert.equal(call.width, width);
    assert.equal(call.height, height);
    assert.equal(call.type, "image/jpeg");
    assert.equal(call.quality, 94);
    assert.equal(call.firstGreen, call.top & 0xff);
    const rows = call.length / (width * 4);
    assert.equal(call.lastGreen, (call.top + rows - 1) & 0xff);
    next += rows;
  }
  assert.equal(next, height);
  assert.deepEqual(raster.reads.map(([x, , w]) => [x, w]), [[0, width], [0, width], [0, width]]);
});

test("native encoding: the next band is read while one is on its way, and never sent before it is answered", async () => {
  const width = 3000;
  const height = Math.ceil((3.5 * BAND_BYTES) / (width * 4));
  const raster = fakeRaster(width, height);
  const log = [];
  const getImageData = raster.getContext().getImageData;
  raster.getContext = () => ({ getImageData: (x, y, w, h) => (log.push(`read ${y}`), getImageData(x, y, w, h)) });
  const encoder = (request) => {
    log.push(`send ${request.top}`);
    const done = request.top + request.pixels[0].length / (width * 4) === height;
    return new Promise((resolve) => setTimeout(() => (log.push(`answer ${request.top}`), resolve(done ? { bytes: new Uint8Array([1]) } : null)), 5));
  };
  await pictureWith(() => encoder).canvasBlob(raster, "image/png");
  const tops = log.filter((entry) => entry.startsWith("send")).map((entry) => Number(entry.split(" ")[1]));
  assert.equal(tops.length, 4);
  const expected = [];
  tops.forEach((top, i) => {
    expected.push(`send ${top}`);
    if (i + 1 < tops.length) expected.push(`read ${tops[i + 1]}`, `answer ${top}`);
    else expected.push(`answer ${top}`);
  });
  assert.deepEqual(log, [`read ${tops[0]}`, ...expected]);
});

test("native encoding: without the shell's encoder, or when it fails, the page encodes", async () => {
  for (const nativeEncoder of [
    () => null,
    () => async () => {
      throw "无法生成文件";
    },
    () => async () => null, // never gives a file
  ]) {
    const raster = fakeRaster(20, 10);
    const warn = console.warn;
    console.warn = () => {};
    try {
      const blob = await pictureWith(nativeEncoder).canvasBlob(raster, "image/png");
      assert.equal(raster.toBlobCalls, 1);
      assert.deepEqual([...new Uint8Array(await blob.arrayBuffer())], [1, 2, 3]);
    } finally {
      console.warn = warn;
    }
  }
  // The page's encoder giving nothing is the user's message.
  const empty = fakeRaster(20, 10, null);
  await assert.rejects(pictureWith(() => null).canvasBlob(empty, "image/png"), { message: ENCODE_FAILED_MESSAGE });
});

test("native encoding with release: the raster goes once its last band is sent, before the file comes back", async () => {
  const width = 3000;
  const height = Math.ceil((2.5 * BAND_BYTES) / (width * 4));
  const cases = [
    // [what the shell does with the last band, says it is sent, file or failure, released when sent]
    ["answers", true, "file", true],
    ["answers without saying it is sent", false, "file", false],
    ["fails after all was sent", true, "failure", true],
  ];
  for (const [name, saysSent, outcome, releasedWhenSent] of cases) {
    const raster = fakeRaster(width, height);
    let widthWhenSent = null;
    let widthWhenAnswered = null;
    const encoder = (request, sent) => {
      const last = request.top + request.pixels[0].length / (width * 4) === height;
      if (!last) return Promise.resolve(null);
      return new Promise((resolve, reject) => {
        if (saysSent) sent?.();
        widthWhenSent = raster.width;
        setTimeout(() => {
          widthWhenAnswered = raster.width;
          if (outcome === "file") resolve({ bytes: new Uint8Array([7, 8]) });
          else reject("无法生成文件");
        }, 5);
      });
    };
    const done = pictureWith(() => encoder).canvasBlob(raster, "image/png", undefined, { release: true });
    if (outcome === "file") assert.deepEqual([...new Uint8Array(await (await done).arrayBuffer())], [7, 8], name);
    else await assert.rejects(done, (error) => error === "无法生成文件", name);
    assert.equal(widthWhenSent === 0, releasedWhenSent, name);
    assert.equal(widthWhenAnswered, releasedWhenSent ? 0 : width, name);
    // Released in the end in every case, and never encoded by the page once let go.
    assert.equal(raster.width, 0, name);
    assert.equal(raster.toBlobCalls, 0, name);
  }
});
