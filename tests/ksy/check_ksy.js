'use strict';
// Compiles the layout description that vornal-decode --emit-ksy prints with the
// Kaitai Struct compiler (JavaScript target), decodes every frame of a KISS file
// with the generated parser and compares every value with the CSV files that
// vornal-decode writes for the same file.
//
//   node check_ksy.js NODE_MODULES VORNAL_DECODE KSS_FILE WORK_DIR
//
// Values are compared with a relative tolerance of 1e-14: the CSV holds 15
// significant digits, correctly rounded (half to even on exact ties, which
// single-precision values hit often and which toPrecision rounds up), so a
// correct value is within 5e-15 of its CSV text, while a wrong reader (byte
// order, sign, width, float for double) or scale is off far more. Frames shorter than their type's layout are decoded by
// the program from the bytes an earlier frame left behind; such frames are
// skipped here and counted.

const childProcess = require('child_process');
const fs = require('fs');
const path = require('path');

const [nodeModules, decodeBinary, kssFile, workDir] = process.argv.slice(2);
if (!workDir) {
  console.error('usage: node check_ksy.js NODE_MODULES VORNAL_DECODE KSS_FILE WORK_DIR');
  process.exit(2);
}

function load(name) {
  try {
    return require(path.join(nodeModules, name));
  } catch (e) {
    console.error(`FAIL: the npm package ${name} is not in ${nodeModules} (scripts/deps.sh installs it): ${e.message}`);
    process.exit(1);
  }
}
const yaml = load('js-yaml');
const compiler = load('kaitai-struct-compiler');
const KaitaiStream = load('kaitai-struct/KaitaiStream');

// What the program's frame buffer holds, and how many records a type keeps.
const kBufferSize = 513;
const kRecordCapacity = 1000;
const kFend = 0xc0, kFesc = 0xdb, kTfend = 0xdc, kTfesc = 0xdd;
const kTimestampCommand = 9;
const kTimestampLength = 19;
const kTypeByte = 5;
const kFirstFieldByte = 17;
const kTolerance = 1e-14;
const kWidths = { u1: 1, s1: 1, u2: 2, s2: 2, u2le: 2, s2le: 2, u4: 4, u8: 8, f4: 4, f8: 8 };

let failures = 0;
function fail(message) {
  if (failures < 20) console.error('FAIL: ' + message);
  ++failures;
}

function run(args) {
  return childProcess.execFileSync(decodeBinary, args, {
    encoding: 'latin1',
    env: Object.assign({}, process.env, { LC_ALL: 'C' }),
  });
}

// The generated parser's attribute names: "temperatue_a" -> "temperatueA".
function camel(name) {
  return name.split('_').map((part, i) => (i === 0 ? part : part.charAt(0).toUpperCase() + part.slice(1))).join('');
}

// KISS frames, unescaped; an empty piece is no frame, bytes after the last FEND neither.
function kissFrames(bytes) {
  const frames = [];
  let frame = [];
  for (let i = 0; i < bytes.length; ++i) {
    const b = bytes[i];
    if (b === kFend) {
      if (frame.length > 0) frames.push(Uint8Array.from(frame));
      frame = [];
    } else if (b === kFesc && (bytes[i + 1] === kTfend || bytes[i + 1] === kTfesc) && i + 1 < bytes.length) {
      frame.push(bytes[i + 1] === kTfend ? kFend : kFesc);
      ++i;
    } else {
      frame.push(b);
    }
  }
  return frames;
}

// Lines of a CSV file, each split into its entries (the trailing ";" ends the last).
function readCsv(file) {
  if (!fs.existsSync(file)) return null;
  const lines = fs.readFileSync(file, 'latin1').split('\r\n');
  if (lines[lines.length - 1] === '') lines.pop();
  return lines.map((line) => {
    const entries = line.split(';');
    if (entries.pop() !== '') fail(`${file}: a line does not end with ";": ${line}`);
    return entries;
  });
}

async function main() {
  fs.mkdirSync(workDir, { recursive: true });
  const ksyText = run(['--emit-ksy']);
  const ksy = yaml.load(ksyText);
  const sources = await compiler.compile('javascript', ksy, null, false);
  const moduleName = Object.keys(sources)[0];
  const generated = { exports: {} };
  // The generated parser is a UMD module that asks for its runtime by package name.
  new Function('module', 'exports', 'require', sources[moduleName])(generated, generated.exports, (name) =>
    name === 'kaitai-struct/KaitaiStream' ? KaitaiStream : require(name));
  const Parser = Object.values(generated.exports)[0];

  // Per beacon type: its values in field order (a scaled field's value instance
  // in place of its raw read), its end byte and its CSV file.
  const base = path.join(workDir, path.basename(kssFile).split('.')[0]);
  const cases = ksy.seq.find((item) => item.id === 'body').type.cases;
  const types = new Map();
  for (const [number, typeName] of Object.entries(cases)) {
    const type = ksy.types[typeName];
    const instances = type.instances || {};
    const values = type.seq.map((item) => {
      const scaledName = item.id.endsWith('_raw') ? item.id.slice(0, -4) : null;
      return scaledName && instances[scaledName] ? scaledName : item.id;
    });
    const endByte = kFirstFieldByte - 1 + type.seq.reduce((sum, item) => sum + kWidths[item.type], 0);
    const suffix = typeName.replace(/_beacon$/, '');
    types.set(Number(number), { typeName, values, endByte, csvFile: `${base}_${suffix}.csv`, records: [], skipped: 0 });
  }

  // The :field lines of the top-level doc: every value of every type is listed
  // under its own name at body.<name>.
  const fieldPaths = new Map();
  for (const match of ksy.doc.matchAll(/^:field (\S+): (\S+)$/gm)) fieldPaths.set(match[1], match[2]);
  for (const type of types.values()) {
    for (const name of type.values) {
      if (fieldPaths.get(name) !== `body.${name}`) fail(`${type.typeName}.${name} has no ":field ${name}: body.${name}" doc line`);
    }
  }
  const resolvedPaths = new Set();

  // The program's way through the file: one frame buffer that each frame
  // overwrites only as far as it reaches, a reception time that timestamp frames set.
  run(['--quiet', '--output-dir', workDir, kssFile]);
  const buffer = new Uint8Array(kBufferSize);
  let rxTimestamp = '';
  let skipped = 0;
  for (const frame of kissFrames(fs.readFileSync(kssFile))) {
    const kept = frame.subarray(0, kBufferSize);
    buffer.set(kept);
    if (frame[0] === kTimestampCommand) {
      rxTimestamp = Buffer.from(buffer.subarray(1, kept.length)).toString('latin1').slice(0, kTimestampLength);
      continue;
    }
    const type = types.get(buffer[kTypeByte]);
    if (!type) continue;
    if (type.records.length + type.skipped >= kRecordCapacity) continue;
    if (kept.length <= type.endByte) {
      type.records.push(null);
      ++type.skipped;
      ++skipped;
      continue;
    }
    const parsed = new Parser(new KaitaiStream(kept));
    for (const [name, fieldPath] of fieldPaths) {
      const value = fieldPath.split('.').reduce((object, step) => (object == null ? undefined : object[camel(step)]), parsed);
      if (value !== undefined) resolvedPaths.add(name);
    }
    type.records.push({ rxTimestamp, values: type.values.map((name) => parsed.body[camel(name)]) });
  }
  for (const name of fieldPaths.keys()) {
    if (!resolvedPaths.has(name)) fail(`:field ${name}: ${fieldPaths.get(name)} resolves in no frame`);
  }

  let compared = 0;
  for (const type of types.values()) {
    const csv = readCsv(type.csvFile);
    if (csv === null) {
      if (type.records.length > 0) fail(`${type.csvFile} is missing; the parser decoded ${type.records.length} ${type.typeName} frames`);
      continue;
    }
    const rows = csv.slice(1);
    if (rows.length !== type.records.length) {
      fail(`${type.csvFile}: ${rows.length} records, the parser decoded ${type.records.length} ${type.typeName} frames`);
      continue;
    }
    rows.forEach((row, r) => {
      const record = type.records[r];
      if (record === null) return;
      if (row.length !== type.values.length + 1) {
        fail(`${type.csvFile} record ${r + 1}: ${row.length - 1} values, the layout has ${type.values.length}`);
        return;
      }
      if (row[0] !== record.rxTimestamp) fail(`${type.csvFile} record ${r + 1}: time "${row[0]}", expected "${record.rxTimestamp}"`);
      type.values.forEach((name, i) => {
        const text = row[i + 1];
        const parsedValue = Number(record.values[i]);
        const fromCsv = text === '' ? Number.NaN : Number(text);
        const equal = text === 'NaN' ? Number.isNaN(parsedValue)
                                     : parsedValue === fromCsv || Math.abs(parsedValue - fromCsv) <= kTolerance * Math.abs(fromCsv);
        if (!equal) fail(`${type.csvFile} record ${r + 1} ${name}: CSV ${row[i + 1]}, parser ${record.values[i]}`);
        ++compared;
      });
    });
  }

  const decoded = [...types.values()].reduce((sum, type) => sum + type.records.length - type.skipped, 0);
  console.log(`${decoded} frames decoded by the Kaitai parser, ${compared} values compared with the CSV files, ` +
              `${skipped} frames skipped as shorter than their layout`);
  if (decoded === 0) fail('no frame was decoded');
  if (failures > 0) console.error(`${failures} differences`);
  process.exit(failures === 0 ? 0 : 1);
}

main().catch((e) => {
  console.error('FAIL: ' + (e && e.stack ? e.stack : e));
  process.exit(1);
});
