#!/usr/bin/env python3
"""Writes the comparison fixture pairs: two versions of a contract (DOCX with headings, lists,
a table and a page break; the PDFs are the office suite's export of them), a one-page memo,
and two versions of a workbook with two sheets. Run from this folder; needs soffice only for the PDFs."""
import subprocess
import sys
import tempfile
import zipfile
from xml.sax.saxutils import escape

W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
STAMP = (1980, 1, 1, 0, 0, 0)


def write_zip(path, parts):
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
        for name, data in parts:
            info = zipfile.ZipInfo(name, STAMP)
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, data)


# ---- DOCX ----

def run(text, bold=False, italic=False):
    props = ('<w:b/>' if bold else '') + ('<w:i/>' if italic else '')
    rpr = f'<w:rPr>{props}</w:rPr>' if props else ''
    return f'<w:r>{rpr}<w:t xml:space="preserve">{escape(text)}</w:t></w:r>'


def para(*runs, style=None, align=None, num=None):
    ppr = ''
    if style:
        ppr += f'<w:pStyle w:val="{style}"/>'
    if num:
        ppr += f'<w:numPr><w:ilvl w:val="{num[1]}"/><w:numId w:val="{num[0]}"/></w:numPr>'
    if align:
        ppr += f'<w:jc w:val="{align}"/>'
    body = ''.join(r if r.startswith('<w:r>') else run(r) for r in runs)
    return f'<w:p><w:pPr>{ppr}</w:pPr>{body}</w:p>'


def table(rows):
    grid = ''.join('<w:gridCol w:w="3000"/>' for _ in rows[0])
    out = ['<w:tbl><w:tblPr><w:tblStyle w:val="TableGrid"/><w:tblW w:w="9000" w:type="dxa"/>'
           '<w:tblBorders><w:top w:val="single" w:sz="4"/><w:left w:val="single" w:sz="4"/>'
           '<w:bottom w:val="single" w:sz="4"/><w:right w:val="single" w:sz="4"/>'
           '<w:insideH w:val="single" w:sz="4"/><w:insideV w:val="single" w:sz="4"/></w:tblBorders>'
           f'</w:tblPr><w:tblGrid>{grid}</w:tblGrid>']
    for r in rows:
        cells = ''.join(f'<w:tc><w:tcPr><w:tcW w:w="3000" w:type="dxa"/></w:tcPr>{para(c)}</w:tc>' for c in r)
        out.append(f'<w:tr>{cells}</w:tr>')
    out.append('</w:tbl>')
    return ''.join(out)


STYLES = f'''<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<w:styles {W}>
<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/></w:style>
<w:style w:type="paragraph" w:styleId="Heading1"><w:name w:val="heading 1"/><w:basedOn w:val="Normal"/>
<w:pPr><w:outlineLvl w:val="0"/></w:pPr><w:rPr><w:b/><w:sz w:val="32"/></w:rPr></w:style>
<w:style w:type="paragraph" w:styleId="Heading2"><w:name w:val="heading 2"/><w:basedOn w:val="Normal"/>
<w:pPr><w:outlineLvl w:val="1"/></w:pPr><w:rPr><w:b/><w:sz w:val="28"/></w:rPr></w:style>
</w:styles>'''

NUMBERING = f'''<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<w:numbering {W}>
<w:abstractNum w:abstractNumId="0">
<w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="decimal"/><w:lvlText w:val="%1."/><w:pPr><w:ind w:left="720" w:hanging="360"/></w:pPr></w:lvl>
<w:lvl w:ilvl="1"><w:start w:val="1"/><w:numFmt w:val="decimal"/><w:lvlText w:val="%1.%2."/><w:pPr><w:ind w:left="1440" w:hanging="500"/></w:pPr></w:lvl>
</w:abstractNum>
<w:abstractNum w:abstractNumId="1">
<w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="bullet"/><w:lvlText w:val="•"/><w:pPr><w:ind w:left="720" w:hanging="360"/></w:pPr></w:lvl>
</w:abstractNum>
<w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num>
<w:num w:numId="2"><w:abstractNumId w:val="1"/></w:num>
</w:numbering>'''

DOCX_TYPES = '''<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>
<Default Extension="xml" ContentType="application/xml"/>
<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>
<Override PartName="/word/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/>
<Override PartName="/word/numbering.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml"/>
</Types>'''

ROOT_RELS = '''<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="{target}"/>
</Relationships>'''

DOC_RELS = '''<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>
<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/numbering" Target="numbering.xml"/>
</Relationships>'''


def contract(new):
    body = [
        para('Договор поставки № 16' if new else 'Договор поставки № 15', style='Heading1', align='center'),
        para('г. Москва, 1 февраля 2026 г.', align='right'),
        para('Предмет договора', style='Heading2'),
        para('Поставщик обязуется передать Покупателю товар, а Покупатель — принять и оплатить его.', align='both'),
        para('Поставка выполняется партиями.', num=(1, 0)),
        para('Срок поставки — 15 рабочих дней.' if new else 'Срок поставки — 10 рабочих дней.', num=(1, 0)),
        para('Партия сопровождается накладной.', num=(1, 1)),
        para('Доставка за счёт Поставщика.', num=(1, 0)),
    ]
    if new:
        body.append(para('Разгрузка за счёт Покупателя.', num=(1, 0)))
    body.append(para('Оплата', style='Heading2'))
    body.append(para(run('Цена. ', bold=True),
                     run('Общая сумма договора составляет 120 000 рублей.' if new
                         else 'Общая сумма договора составляет 100 000 рублей.')))
    if not new:
        body.append(para('Этот абзац в новой редакции исключён.'))
    body += [
        para(''),
        para('Документы к поставке:'),
        para('паспорт качества', num=(2, 0)),
        para('сертификат соответствия', num=(2, 0)),
        para('Спецификация', style='Heading2'),
    ]
    rows = [['Наименование', 'Кол-во', 'Цена'], ['Бумага А4', '120' if new else '100', '350'], ['Тонер', '5', '2 400']]
    if new:
        rows.append(['Картридж', '2', '5 100'])
    body.append(table(rows))
    body += [
        para('<w:r><w:br w:type="page"/></w:r>', 'Приложение', style='Heading2'),
        para('1) Срок действия договора — два года.' if new else '1) Срок действия договора — один год.'),
        para('Срок: 1) не применяется.'),
        para(run('Подписи сторон', italic=True), align='right'),
    ]
    sect = '<w:sectPr><w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="1134" w:right="850" w:bottom="1134" w:left="1701"/></w:sectPr>'
    doc = (f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<w:document {W}><w:body>'
           + ''.join(body) + sect + '</w:body></w:document>')
    return [('[Content_Types].xml', DOCX_TYPES), ('_rels/.rels', ROOT_RELS.format(target='word/document.xml')),
            ('word/document.xml', doc), ('word/_rels/document.xml.rels', DOC_RELS),
            ('word/styles.xml', STYLES), ('word/numbering.xml', NUMBERING)]


def memo(new):
    body = [para('Служебная записка', style='Heading1'),
            para('Прошу согласовать закупку бумаги на март.' if new else 'Прошу согласовать закупку бумаги на февраль.'),
            para('Отдел снабжения')]
    doc = (f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<w:document {W}><w:body>'
           + ''.join(body) + '</w:body></w:document>')
    return [('[Content_Types].xml', DOCX_TYPES), ('_rels/.rels', ROOT_RELS.format(target='word/document.xml')),
            ('word/document.xml', doc), ('word/_rels/document.xml.rels', DOC_RELS),
            ('word/styles.xml', STYLES), ('word/numbering.xml', NUMBERING)]


LIST_NUMBERING = f'''<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<w:numbering {W}>
<w:abstractNum w:abstractNumId="0">
<w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="decimal"/><w:lvlText w:val="%1."/></w:lvl>
<w:lvl w:ilvl="1"><w:start w:val="1"/><w:numFmt w:val="decimal"/><w:lvlText w:val="%1.%2."/></w:lvl>
<w:lvl w:ilvl="2"><w:start w:val="1"/><w:numFmt w:val="russianLower"/><w:lvlText w:val="%3)"/></w:lvl>
</w:abstractNum>
<w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num>
</w:numbering>'''


def plain_docx(body, numbering=NUMBERING):
    doc = (f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<w:document {W}><w:body>'
           + ''.join(body) + '</w:body></w:document>')
    return [('[Content_Types].xml', DOCX_TYPES), ('_rels/.rels', ROOT_RELS.format(target='word/document.xml')),
            ('word/document.xml', doc), ('word/_rels/document.xml.rels', DOC_RELS),
            ('word/styles.xml', STYLES), ('word/numbering.xml', numbering)]


def lists(new):
    """Three list levels (1., 1.1., а)); the new version drops item «в)» and changes one term."""
    body = [para('Порядок приёмки', style='Heading1'),
            para('Приёмка товара', num=(1, 0)),
            para('Покупатель проверяет:', num=(1, 1)),
            para('количество;', num=(1, 2)),
            para('качество;', num=(1, 2))]
    if not new:
        body.append(para('упаковку.', num=(1, 2)))
    body += [para('Оплата', num=(1, 0)),
             para('Срок оплаты — 15 дней.' if new else 'Срок оплаты — 10 дней.', num=(1, 1))]
    return plain_docx(body, LIST_NUMBERING)


def typography(new):
    """Lines that differ only by quotes and dashes, by ё and е, by spaces; and one real change."""
    body = [para('Поставщик "Север" - сторона договора.' if new else 'Поставщик «Север» — сторона договора.'),
            para('Все расчеты ведутся в рублях.' if new else 'Все расчёты ведутся в рублях.'),
            para('Цена\u00a0— 10\u00a0000 руб.,  № 15' if new else 'Цена — 10 000 руб., №15'),
            para('Договор подписан в 2026 году.' if new else 'Договор подписан в 2025 году.')]
    return plain_docx(body)


# ---- XLSX ----

XLSX_TYPES = '''<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>
<Default Extension="xml" ContentType="application/xml"/>
<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>
<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>
<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>
<Override PartName="/xl/worksheets/sheet2.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>
</Types>'''

S = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
R = 'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'

XSTYLES = f'''<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<styleSheet {S}>
<fonts count="3"><font><sz val="11"/><name val="Calibri"/></font><font><b/><sz val="11"/><name val="Calibri"/></font><font><i/><sz val="11"/><name val="Calibri"/></font></fonts>
<fills count="4"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill>
<fill><patternFill patternType="solid"><fgColor rgb="FFD9E1F2"/><bgColor indexed="64"/></patternFill></fill>
<fill><patternFill patternType="solid"><fgColor rgb="FFFFF2CC"/><bgColor indexed="64"/></patternFill></fill></fills>
<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>
<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>
<cellXfs count="7">
<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>
<xf numFmtId="0" fontId="1" fillId="2" borderId="0" xfId="0" applyFont="1" applyFill="1" applyAlignment="1"><alignment horizontal="left"/></xf>
<xf numFmtId="0" fontId="1" fillId="2" borderId="0" xfId="0" applyFont="1" applyFill="1" applyAlignment="1"><alignment horizontal="center"/></xf>
<xf numFmtId="0" fontId="1" fillId="2" borderId="0" xfId="0" applyFont="1" applyFill="1" applyAlignment="1"><alignment horizontal="right"/></xf>
<xf numFmtId="0" fontId="2" fillId="0" borderId="0" xfId="0" applyFont="1"/>
<xf numFmtId="0" fontId="0" fillId="3" borderId="0" xfId="0" applyFill="1" applyAlignment="1"><alignment horizontal="center"/></xf>
<xf numFmtId="0" fontId="1" fillId="0" borderId="0" xfId="0" applyFont="1"/>
</cellXfs>
</styleSheet>'''


def col(i):
    s = ''
    i += 1
    while i:
        i, r = divmod(i - 1, 26)
        s = chr(65 + r) + s
    return s


def sheet(rows):
    out = []
    for ri, r in enumerate(rows):
        cells = []
        for ci, c in enumerate(r):
            if c is None:
                continue
            value, style = c if isinstance(c, tuple) else (c, 0)
            ref = f'{col(ci)}{ri + 1}'
            if isinstance(value, (int, float)):
                cells.append(f'<c r="{ref}" s="{style}"><v>{value}</v></c>')
            else:
                cells.append(f'<c r="{ref}" s="{style}" t="inlineStr"><is><t>{escape(value)}</t></is></c>')
        out.append(f'<row r="{ri + 1}">{"".join(cells)}</row>')
    return (f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<worksheet {S}><sheetData>'
            + ''.join(out) + '</sheetData></worksheet>')


def workbook(new):
    head = [('Позиция', 1), ('Кол-во', 2), ('Цена', 3)]
    estimate = [head, ['Бумага А4', 120 if new else 100, 350], ['Тонер', 5, 2400],
                ['Доставка', 1, None if new else 1500]]
    if new:
        estimate.append(['Картридж', 2, 5100])
    totals = [[('Итого', 6), 5600 if new else 4900], [('НДС', 4), 1120 if new else 980]]
    if new:
        totals.append([('Статус', 6), ('согласовано', 5)])
    wb = (f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<workbook {S} {R}><sheets>'
          '<sheet name="Смета" sheetId="1" r:id="rId1"/><sheet name="Итоги" sheetId="2" r:id="rId2"/>'
          '</sheets></workbook>')
    rels = '''<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>
<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet2.xml"/>
<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>
</Relationships>'''
    return [('[Content_Types].xml', XLSX_TYPES), ('_rels/.rels', ROOT_RELS.format(target='xl/workbook.xml')),
            ('xl/workbook.xml', wb), ('xl/_rels/workbook.xml.rels', rels), ('xl/styles.xml', XSTYLES),
            ('xl/worksheets/sheet1.xml', sheet(estimate)), ('xl/worksheets/sheet2.xml', sheet(totals))]


def main():
    write_zip('contract_a.docx', contract(False))
    write_zip('contract_b.docx', contract(True))
    write_zip('memo_a.docx', memo(False))
    write_zip('memo_b.docx', memo(True))
    write_zip('lists_a.docx', lists(False))
    write_zip('lists_b.docx', lists(True))
    write_zip('typography_a.docx', typography(False))
    write_zip('typography_b.docx', typography(True))
    write_zip('book_a.xlsx', workbook(False))
    write_zip('book_b.xlsx', workbook(True))
    if '--pdf' in sys.argv:
        with tempfile.TemporaryDirectory(prefix='fixtures_soffice_') as profile:
            subprocess.run(['soffice', f'-env:UserInstallation=file://{profile}', '--headless',
                            '--convert-to', 'pdf', '--outdir', '.', 'contract_a.docx', 'contract_b.docx'],
                           check=True, timeout=180)


if __name__ == '__main__':
    main()
