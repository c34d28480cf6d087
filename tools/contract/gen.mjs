#!/usr/bin/env node
// Makes the C++ binding and the page's typed API from the contract description.
//   node tools/contract/gen.mjs           writes the generated files
//   node tools/contract/gen.mjs --check   fails when any of them is not what it would write
import { execFileSync } from "node:child_process";
import { readFileSync, writeFileSync, renameSync } from "node:fs";
import { dirname, join, relative } from "node:path";
import { fileURLToPath } from "node:url";

const root = join(dirname(fileURLToPath(import.meta.url)), "..", "..");
const source = join(root, "src/services/contract.idl");
const outputs = {
  header: join(root, "src/services/contract.gen.h"),
  cpp: join(root, "src/services/contract.gen.cpp"),
  test: join(root, "src/services/contract_gen_test.cpp"),
  ts: join(root, "frontend/src/api/contract.gen.ts"),
};

// ---- reading the description ----

function parse(text) {
  const c = {
    records: [],
    enums: [],
    aliases: [],
    unions: [],
    objects: [],
    events: [],
  };
  let current = null;
  let doc = [];
  const fail = (n, msg) => {
    throw new Error(`${relative(root, source)}:${n}: ${msg}`);
  };
  text.split("\n").forEach((raw, i) => {
    const n = i + 1;
    const docLine = /^\s*## ?(.*)$/.exec(raw);
    if (docLine) {
      doc.push(docLine[1]);
      return;
    }
    const line = raw.replace(/#.*$/, "").trimEnd();
    if (!line.trim()) return;
    const takeDoc = () => {
      const d = doc;
      doc = [];
      return d;
    };
    const indented = /^\s/.test(line);
    const l = line.trim();
    if (!indented) {
      current = null;
      let m;
      if (
        (m =
          /^record (\w+)(?: = ([\w:<>, ]+?))?(?: text ([\w:]+))?(?: check ([\w:]+))?$/.exec(
            l,
          ))
      ) {
        current = {
          kind: "record",
          name: m[1],
          cpp: m[2] ?? null,
          text: m[3],
          check: m[4],
          fields: [],
          doc: takeDoc(),
        };
        c.records.push(current);
      } else if (
        (m = /^alias (\w+): (\S+) = ([\w:<>, ]+?)(?: text ([\w:]+))?$/.exec(l))
      ) {
        c.aliases.push({
          name: m[1],
          type: m[2],
          cpp: m[3],
          text: m[4],
          doc: takeDoc(),
        });
      } else if ((m = /^union (\w+) = ((?:'[\w-]*'(?: \| )?)+)$/.exec(l))) {
        c.unions.push({
          name: m[1],
          values: m[2].split(" | ").map((v) => v.slice(1, -1)),
          doc: takeDoc(),
        });
      } else if ((m = /^enum (\w+) = ([\w:]+)$/.exec(l))) {
        current = {
          kind: "enum",
          name: m[1],
          cpp: m[2],
          values: [],
          doc: takeDoc(),
        };
        c.enums.push(current);
      } else if ((m = /^object (\w+) = (\w+)$/.exec(l))) {
        current = {
          kind: "object",
          name: m[1],
          cpp: m[2],
          methods: [],
          doc: takeDoc(),
        };
        c.objects.push(current);
      } else if ((m = /^event ([\w-]+): (\S+)$/.exec(l))) {
        c.events.push({ name: m[1], type: m[2], doc: takeDoc() });
      } else {
        fail(n, `cannot read "${l}"`);
      }
      return;
    }
    if (!current) fail(n, "indented line outside a record, enum or object");
    let m;
    if (current.kind === "record") {
      m = /^(\w+)([?!]?): (\S+) = (\w+)(?: if (\w+))?$/.exec(l);
      if (!m) fail(n, `cannot read field "${l}"`);
      current.fields.push({
        key: m[1],
        omitEmpty: m[2] === "?",
        required: m[2] === "!",
        type: m[3],
        member: m[4],
        onlyIf: m[5],
        doc: takeDoc(),
      });
    } else if (current.kind === "enum") {
      m = /^(\w+) = (\w+)$/.exec(l);
      if (!m) fail(n, `cannot read enum value "${l}"`);
      current.values.push({ text: m[1], member: m[2] });
    } else {
      m = /^(\w+)\((.*)\)(?:: (\S+))?$/.exec(l);
      if (!m) fail(n, `cannot read method "${l}"`);
      const args = m[2].trim()
        ? m[2].split(",").map((a) => {
            const am = /^\s*(\w+): (\S+)\s*$/.exec(a);
            if (!am) fail(n, `cannot read argument "${a}"`);
            return { name: am[1], type: am[2] };
          })
        : [];
      current.methods.push({
        name: m[1],
        args,
        returns: m[3] ?? null,
        doc: takeDoc(),
      });
    }
  });
  return c;
}

// ---- types ----

function typeInfo(c) {
  const byName = new Map();
  for (const r of c.records) byName.set(r.name, { ...r, sort: "record" });
  for (const e of c.enums) byName.set(e.name, { ...e, sort: "enum" });
  for (const a of c.aliases) byName.set(a.name, { ...a, sort: "alias" });
  for (const u of c.unions)
    byName.set(u.name, { ...u, sort: "union", cpp: "std::string" });

  function cppType(t) {
    if (t.endsWith("?")) return `std::optional<${cppType(t.slice(0, -1))}>`;
    if (t.endsWith("[]")) return `std::vector<${cppType(t.slice(0, -2))}>`;
    if (t === "{string}") return "std::map<std::string, std::string>";
    if (t === "{int}") return "std::map<int, int>";
    switch (t) {
      case "string":
        return "std::string";
      case "bool":
        return "bool";
      case "int":
        return "int";
      case "i64":
        return "int64_t";
      case "number":
        return "double";
      case "json":
        return "nlohmann::json";
    }
    const d = byName.get(t);
    if (!d) throw new Error(`unknown type ${t}`);
    if (d.sort === "record" && !d.cpp) return `contract::${d.name}`;
    return d.cpp;
  }

  function tsType(t) {
    if (t.endsWith("?")) return `${tsType(t.slice(0, -1))} | null`;
    if (t.endsWith("[]")) {
      const inner = tsType(t.slice(0, -2));
      return inner.includes(" ") ? `(${inner})[]` : `${inner}[]`;
    }
    if (t === "{string}") return "Record<string, string>";
    if (t === "{int}") return "Record<string, number>";
    switch (t) {
      case "string":
        return "string";
      case "bool":
        return "boolean";
      case "int":
      case "i64":
      case "number":
        return "number";
      case "json":
        return "unknown";
    }
    if (!byName.has(t)) throw new Error(`unknown type ${t}`);
    return t;
  }
  return { byName, cppType, tsType };
}

// ---- C++ ----

const banner = (how) =>
  `${how} Generated by tools/contract/gen.mjs from src/services/contract.idl: edit that file and run\n` +
  `${how} the generator (the contract test fails while this file is stale).\n`;

function lowerFirst(name) {
  // OCRDocPage → ocrDocPage, PDFToImages → pdfToImages, DatabaseOK → databaseOK.
  const m = /^([A-Z]+)(?=[A-Z][a-z]|$)|^[A-Z]/.exec(name);
  if (!m) return name;
  return m[0].toLowerCase() + name.slice(m[0].length);
}

function pascal(eventName) {
  return eventName
    .split("-")
    .map((p) => p.charAt(0).toUpperCase() + p.slice(1))
    .join("");
}

function genHeader(c, t) {
  const out = [];
  out.push(banner("//"));
  out.push("#pragma once\n");
  out.push(
    "#include <cstdint>\n#include <map>\n#include <optional>\n#include <string>\n#include <vector>\n",
  );
  out.push("#include <nlohmann/json.hpp>\n");
  out.push('#include "bridge/registry.h"');
  out.push(SERVICE_HEADERS.map((h) => `#include "${h}"`).join("\n") + "\n");
  out.push("namespace orvek {\n");
  out.push(
    "// The JSON of records kept in C++, declared beside each type where lookup finds it.",
  );
  for (const [ns, list] of byNamespace(c)) {
    if (ns) out.push(`namespace ${ns} {`);
    for (const d of list) {
      const name = splitCpp(d.cpp)[1];
      out.push(`void to_json(nlohmann::json& j, const ${name}& v);`);
      out.push(`void from_json(const nlohmann::json& j, ${name}& v);`);
    }
    if (ns) out.push(`}  // namespace ${ns}`);
  }
  out.push("");
  // Texts the older callers send in place of a record.
  const texts = [
    ...c.records.filter((r) => r.text),
    ...c.aliases.filter((a) => a.text),
  ];
  const checks = c.records.filter((r) => r.check);
  if (texts.length || checks.length) {
    out.push("}  // namespace orvek\n");
    out.push("// Seen by every caller of the binding: one way to read each record.");
    out.push("namespace orvek::bridge {\n");
    for (const r of texts) {
      out.push(`template <>\nstruct TextForm<${r.cpp}> {`);
      out.push(
        `    static Result<${r.cpp}> Parse(std::string_view text) { return ${r.text}(text); }`,
      );
      out.push("};\n");
    }
    for (const r of checks) {
      out.push(`template <>\nstruct Checked<${r.cpp}> {`);
      out.push(
        `    static Result<${r.cpp}> Check(${r.cpp} v) { return ${r.check}(std::move(v)); }`,
      );
      out.push("};\n");
    }
    out.push("}  // namespace orvek::bridge\n");
    out.push("namespace orvek {\n");
  }

  out.push("namespace contract {\n");
  out.push("// Records that exist only to cross to the page (event data).");
  for (const r of c.records.filter((r) => !r.cpp)) {
    out.push(`struct ${r.name} {`);
    for (const f of r.fields) {
      const ct = t.cppType(f.type);
      const init = ["int", "int64_t", "double"].includes(ct)
        ? " = 0"
        : ct === "bool"
          ? " = false"
          : "";
      out.push(`    ${ct} ${f.member}${init};`);
    }
    out.push("};");
  }
  out.push("");
  out.push("// Events by name; each Emit… sends its data to the page.");
  for (const e of c.events) {
    out.push(`inline constexpr const char* k${pascal(e.name)} = "${e.name}";`);
    out.push(
      `void Emit${pascal(e.name)}(const Context& ctx, const ${t.cppType(e.type)}& data);`,
    );
  }
  out.push("");
  out.push("// Registers every bound method of the five objects.");
  out.push(
    "void Bind(bridge::Registry& reg, App* app, PDFTools* pdftools, Stamper* stamper, OCR* ocr,\n          Compare* compare);\n",
  );
  out.push("// The JSON of every record.");
  for (const r of c.records.filter((r) => !r.cpp)) {
    out.push(`void to_json(nlohmann::json& j, const ${r.name}& v);`);
  }
  out.push("\n}  // namespace contract\n}  // namespace orvek\n");
  return out.join("\n");
}

// Every service header: the records the contract names are declared there or in what they
// include.
const SERVICE_HEADERS = [
  "pdftools/rotate/rotate.h",
  "services/app.h",
  "services/compare.h",
  "services/ocr.h",
  "services/pdftools.h",
  "services/stamper.h",
];

// Records and enums kept in C++, by the namespace they live in (relative to orvek).
function byNamespace(c) {
  const groups = new Map();
  const add = (d) => {
    const [ns] = splitCpp(d.cpp);
    if (!groups.has(ns)) groups.set(ns, []);
    groups.get(ns).push(d);
  };
  c.enums.forEach(add);
  c.records.filter((r) => r.cpp && r.fields.length).forEach(add);
  return groups;
}

// The C++ namespace and the bare name of a record's type: to_json must sit beside the type.
function splitCpp(cpp) {
  const i = cpp.lastIndexOf("::");
  return i < 0 ? ["", cpp] : [cpp.slice(0, i), cpp.slice(i + 2)];
}

function genCpp(c, t) {
  const out = [];
  const includes = [
    "services/contract.gen.h",
    "services/context.h",
    "stamps/placement/placement.h",
    "stamps/qr/qr.h",
    "stamps/scan/scan.h",
    "stamps/watermark/watermark.h",
  ];
  out.push(banner("//"));
  out.push(includes.map((i) => `#include "${i}"`).join("\n") + "\n");
  out.push(
    "// The JSON of records kept in C++: written beside each type, where lookup finds it.",
  );
  out.push("namespace orvek {\n");
  out.push("using nlohmann::json;\n");

  const toJson = (r, typeName) => {
    out.push(`void to_json(json& j, const ${typeName}& v) {`);
    out.push("    j = json::object();");
    for (const f of r.fields) {
      const value = f.type.endsWith("?")
        ? `bridge::detail::ToJson(v.${f.member})`
        : `v.${f.member}`;
      if (f.omitEmpty) {
        out.push(
          `    if (bridge::detail::NotEmpty(v.${f.member})) j["${f.key}"] = ${value};`,
        );
      } else if (f.onlyIf) {
        out.push(
          `    if (bridge::detail::NotEmpty(v.${f.onlyIf})) j["${f.key}"] = ${value};`,
        );
      } else {
        out.push(`    j["${f.key}"] = ${value};`);
      }
    }
    out.push("}\n");
  };
  const fromJson = (r, typeName) => {
    out.push(`void from_json(const json& j, ${typeName}& v) {`);
    for (const f of r.fields) {
      out.push(
        `    bridge::detail::Field(j, "${f.key}", v.${f.member}, ${f.required});`,
      );
    }
    out.push("}\n");
  };
  const enumJson = (e, typeName) => {
    out.push(`void to_json(json& j, const ${typeName}& v) {`);
    out.push("    switch (v) {");
    for (const v of e.values)
      out.push(
        `        case ${typeName}::${v.member}:\n            j = "${v.text}";\n            return;`,
      );
    out.push("    }");
    out.push("    j = nullptr;");
    out.push("}\n");
    out.push(`void from_json(const json& j, ${typeName}& v) {`);
    out.push(
      "    const auto& text = bridge::detail::FromJson<std::string>(j);",
    );
    for (const v of e.values)
      out.push(
        `    if (text == "${v.text}") {\n        v = ${typeName}::${v.member};\n        return;\n    }`,
      );
    out.push(
      `    bridge::detail::ThrowArg(bridge::detail::NotOneOf(text, {${e.values.map((v) => `"${v.text}"`).join(", ")}}));`,
    );
    out.push("}\n");
  };

  for (const [ns, list] of byNamespace(c)) {
    if (ns) out.push(`namespace ${ns} {\n`);
    for (const d of list) {
      const name = splitCpp(d.cpp)[1];
      if (d.values) {
        enumJson(d, name);
      } else {
        toJson(d, name);
        fromJson(d, name);
      }
    }
    if (ns) out.push(`}  // namespace ${ns}\n`);
  }
  out.push("namespace contract {\n");
  for (const r of c.records.filter((r) => !r.cpp)) toJson(r, r.name);
  out.push("}  // namespace contract\n");
  out.push("}  // namespace orvek\n");

  out.push("namespace orvek::contract {\n");
  for (const e of c.events) {
    out.push(
      `void Emit${pascal(e.name)}(const Context& ctx, const ${t.cppType(e.type)}& data) {`,
    );
    out.push(`    ctx.Emit(k${pascal(e.name)}, json(data));`);
    out.push("}\n");
  }
  const vars = {
    App: "app",
    PDFTools: "pdftools",
    Stamper: "stamper",
    OCR: "ocr",
    Compare: "compare",
  };
  out.push(
    "void Bind(bridge::Registry& reg, App* app, PDFTools* pdftools, Stamper* stamper, OCR* ocr,\n          Compare* compare) {",
  );
  for (const o of c.objects) {
    const v = vars[o.name];
    if (!v) throw new Error(`no C++ object for ${o.name}`);
    out.push(`    reg.DeclareObject("${o.name}");`);
    for (const m of o.methods) {
      const types = m.args.map((a) => t.cppType(a.type));
      const names = m.args.map((a) => `"${a.name}"`).join(", ");
      const params = m.args.map((a, i) => `${types[i]} ${a.name}`).join(", ");
      const pass = m.args.map((a) => `std::move(${a.name})`).join(", ");
      out.push(
        `    reg.Add("${o.name}", "${m.name}",\n` +
          `            bridge::Typed<${types.join(", ")}>("${o.name}.${m.name}", {${names}},\n` +
          `                [${v}](${params}) { return ${v}->${m.name}(${pass}); }));`,
      );
    }
  }
  out.push("}\n");
  out.push("}  // namespace orvek::contract\n");
  return out.join("\n");
}

// ---- the round trip test ----

// A JSON value of a type with nothing empty in it, so that every field is written back.
function sample(t, type) {
  if (type.endsWith("?")) return sample(t, type.slice(0, -1));
  if (type.endsWith("[]")) return [sample(t, type.slice(0, -2))];
  if (type === "{string}") return { k: "x" };
  if (type === "{int}") return { 3: 7 };
  switch (type) {
    case "string":
      return "текст";
    case "bool":
      return true;
    case "int":
    case "i64":
      return 7;
    case "number":
      return 0.5;
    case "json":
      return { any: [1] };
  }
  const d = t.byName.get(type);
  if (d.sort === "enum") return d.values[0].text;
  if (d.sort === "union") return d.values[0];
  if (d.sort === "alias") return sample(t, d.type);
  const out = {};
  for (const f of d.fields) out[f.key] = sample(t, f.type);
  return out;
}

function genTest(c, t) {
  const out = [];
  out.push(banner("//"));
  out.push("#include <gtest/gtest.h>\n");
  out.push('#include "services/contract.gen.h"\n');
  out.push("namespace orvek {\nnamespace {\n");
  out.push("using nlohmann::json;\n");
  out.push(
    "// Every record read as the page sends it and written back as the page receives it.",
  );
  out.push("template <typename T>\nvoid RoundTrip(const char* text) {");
  out.push("    json sent = json::parse(text);");
  out.push("    T value = bridge::detail::FromJson<T>(sent);");
  out.push("    EXPECT_EQ(json(value), sent) << text;");
  out.push("}\n");
  out.push("TEST(Contract, EveryRecordRoundTrips) {");
  for (const r of c.records.filter((r) => r.cpp && r.fields.length)) {
    out.push(
      `    RoundTrip<${r.cpp}>(R"(${JSON.stringify(sample(t, r.name))})");`,
    );
  }
  out.push("}\n");
  out.push("}  // namespace\n}  // namespace orvek\n");
  return out.join("\n");
}

// ---- TypeScript ----

// A JSDoc comment of doc lines at an indentation.
function jsdoc(doc, indent = "") {
  if (!doc || !doc.length) return [];
  if (doc.length === 1) return [`${indent}/** ${doc[0]} */`];
  return [
    `${indent}/**`,
    ...doc.map((d) => `${indent} * ${d}`.trimEnd()),
    `${indent} */`,
  ];
}

function genTs(c, t) {
  const out = [];
  out.push(banner("//"));
  out.push(
    "import * as runtime from '../runtime';\nimport { subscriber } from './events';\n",
  );
  for (const e of c.enums) {
    out.push(...jsdoc(e.doc));
    out.push(
      `export type ${e.name} = ${e.values.map((v) => `'${v.text}'`).join(" | ")};\n`,
    );
  }
  for (const a of c.aliases) {
    out.push(...jsdoc(a.doc));
    out.push(`export type ${a.name} = ${t.tsType(a.type)};\n`);
  }
  for (const u of c.unions) {
    out.push(...jsdoc(u.doc));
    out.push(
      `export type ${u.name} = ${u.values.map((v) => `'${v}'`).join(" | ")};\n`,
    );
  }
  for (const r of c.records) {
    out.push(...jsdoc(r.doc));
    out.push(`export interface ${r.name} {`);
    for (const f of r.fields) {
      out.push(...jsdoc(f.doc, "  "));
      const optional = f.omitEmpty || f.onlyIf ? "?" : "";
      out.push(`  ${f.key}${optional}: ${t.tsType(f.type)};`);
    }
    out.push("}\n");
  }
  for (const o of c.objects) {
    out.push(...jsdoc(o.doc));
    out.push(`export const ${o.name} = {`);
    for (const m of o.methods) {
      out.push(...jsdoc(m.doc, "  "));
      const ret = m.returns ? t.tsType(m.returns) : "void";
      const params = m.args
        .map((a) => `${a.name}: ${t.tsType(a.type)}`)
        .join(", ");
      const pass = m.args.map((a) => `, ${a.name}`).join("");
      out.push(`  ${lowerFirst(m.name)}(${params}): Promise<${ret}> {`);
      out.push(
        `    return runtime.call<${ret}>('${o.name}', '${m.name}'${pass});`,
      );
      out.push("  },");
    }
    out.push("};\n");
  }
  out.push(
    "/** The backend's events by name, each with the type of its data. */",
  );
  out.push("export const events = {");
  for (const e of c.events) {
    out.push(...jsdoc(e.doc, "  "));
    out.push(
      `  ${lowerFirst(pascal(e.name))}: subscriber<${t.tsType(e.type)}>('${e.name}'),`,
    );
  }
  out.push("};\n");
  return out.join("\n");
}

// ---- main ----

const contract = parse(readFileSync(source, "utf8"));
const types = typeInfo(contract);
// The C++ in the repository's own style, so the format check holds for it too.
function clangFormat(text, path) {
  return execFileSync(
    "clang-format",
    [`--assume-filename=${path}`, "--style=file"],
    {
      input: text,
      cwd: root,
      encoding: "utf8",
    },
  );
}

// The TypeScript as the page's formatter writes it.
function prettier(text, path) {
  return execFileSync(
    join(root, "frontend/node_modules/.bin/prettier"),
    ["--stdin-filepath", path],
    {
      input: text,
      cwd: join(root, "frontend"),
      encoding: "utf8",
    },
  );
}

const made = {
  header: clangFormat(genHeader(contract, types), outputs.header),
  cpp: clangFormat(genCpp(contract, types), outputs.cpp),
  test: clangFormat(genTest(contract, types), outputs.test),
  ts: prettier(genTs(contract, types), outputs.ts),
};

const check = process.argv.includes("--check");
let stale = [];
for (const [k, path] of Object.entries(outputs)) {
  let now = "";
  try {
    now = readFileSync(path, "utf8");
  } catch {
    // missing: stale
  }
  if (now === made[k]) continue;
  if (check) {
    stale.push(relative(root, path));
  } else {
    writeFileSync(path + ".tmp", made[k]);
    renameSync(path + ".tmp", path);
  }
}
if (stale.length) {
  console.error(
    `stale generated files (run node tools/contract/gen.mjs): ${stale.join(", ")}`,
  );
  process.exit(1);
}
