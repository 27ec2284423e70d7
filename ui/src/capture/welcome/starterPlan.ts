// The starter content of the guided tour: one short article about the
// program with three marked sentences that become extracts, and five cards,
// so that the first study session has something to teach with. The ids of
// the extracts are made before anything is written, so the article's marks
// can name them.

export interface StarterExtract {
  id: string;
  title: string;
  content: string;
  priority: number;
}

export interface StarterCard {
  /** "root" or the index of an extract. */
  parentKey: "root" | number;
  fields: string;
}

export interface StarterPlan {
  sourceTitle: string;
  bodyHtml: string;
  extracts: StarterExtract[];
  cards: StarterCard[];
}

const SOURCE_TITLE = "Learn Quorvale in 5 minutes";

const EXTRACTS: ReadonlyArray<Omit<StarterExtract, "id">> = [
  {
    title: "Quorvale brings each piece back when it needs attention",
    content:
      "Quorvale helps you turn useful reading into long-term memory by bringing each piece back when it needs attention.",
    priority: 0.96,
  },
  {
    title: "Save a sentence: select it and press Extract",
    content:
      "To save a useful sentence, select it with your mouse and press the Extract button; from then on it has its own review schedule.",
    priority: 0.93,
  },
  {
    title: "Grade honestly so timing improves",
    content:
      "Grade honestly: Again is not failure, it is just the signal that this card should return sooner.",
    priority: 0.9,
  },
];

const basic = (front: string, back: string, why?: string) =>
  JSON.stringify(why ? { kind: "basic", front, back, why } : { kind: "basic", front, back });
const cloze = (text: string) => JSON.stringify({ kind: "cloze", text });

const CARDS: StarterCard[] = [
  {
    parentKey: "root",
    fields: basic(
      "A flashcard appears in your study session. What should you do first?",
      "Try to answer it in your head, then press Show answer and grade honestly.",
    ),
  },
  {
    parentKey: 2,
    fields: basic(
      "What do the four grading buttons mean?",
      "Again = forgot · Hard = barely · Good = got it · Easy = instant.",
      "Your honest answer sets when the card comes back. It is a signal, not a score.",
    ),
  },
  {
    parentKey: 1,
    fields: cloze(
      "To keep a sentence while reading, select it and press the {{c1::Extract}} button (or the E key).",
    ),
  },
  {
    parentKey: "root",
    fields: basic(
      "You are reading something and you have had enough for today. What do you press?",
      "Next. It goes away and comes back another day. Done with this stops it coming back.",
    ),
  },
  {
    parentKey: 0,
    fields: cloze("Quorvale brings each thing back right before you'd {{c1::forget}} it."),
  },
];

const mark = (extract: StarterExtract) =>
  `<mark class="bw-extract" data-eid="${extract.id}">${extract.content}</mark>`;

function articleBody([idea, saving, grading]: StarterExtract[]): string {
  if (!idea || !saving || !grading) throw new Error("the starter plan needs three extracts");
  return [
    `<h1>${SOURCE_TITLE}</h1>`,
    "<h2>The one idea</h2>",
    "<p>You are in a study session right now, and this short article is the first thing in it.</p>",
    `<p>${mark(idea)} It turns what you read and watch into small study pieces and spreads them over the days ahead, so that you see each one again just before it slips away.</p>`,
    "<p>You do not need a plan for that. One run of <strong>Start studying</strong> a day is enough: Quorvale decides what needs attention today.</p>",
    "<h2>Reading</h2>",
    "<p>Read as much as you like and stop whenever you want. Press <strong>Next</strong> (or Enter) and this article goes away; it comes back another day, and you carry on from where you were.</p>",
    "<h2>Saving the useful parts</h2>",
    `<p>Most of a text is there to get you to the few sentences worth keeping. ${mark(saving)}</p>`,
    "<p>Try it now on the next sentence: select it and press the <strong>Extract</strong> button, or the E key. A sentence you save here comes back to you on its own, long after you have forgotten this article.</p>",
    "<h2>Flashcards</h2>",
    "<p>Some of what comes back is a flashcard. Try to answer it in your head first, then press <strong>Show answer</strong> (Space or Enter) and grade yourself: <strong>Again</strong>, <strong>Hard</strong>, <strong>Good</strong> or <strong>Easy</strong>, with the keys 1 to 4.</p>",
    `<p>${mark(grading)} The grade only sets when the card returns; nobody keeps score.</p>`,
    "<h2>That is the whole loop</h2>",
    "<p>Add something, read a little, save what matters, answer a few cards. You can add:</p>",
    "<ul><li>a web article</li><li>a PDF</li><li>a video</li><li>audio and podcasts</li><li>Markdown and Obsidian notes</li></ul>",
    "<p>Add one real thing today, something you actually want to remember.</p>",
  ].join("\n");
}

export function buildStarterPlan(newId: () => string): StarterPlan {
  const extracts = EXTRACTS.map((extract) => ({ id: newId(), ...extract }));
  return {
    sourceTitle: SOURCE_TITLE,
    bodyHtml: articleBody(extracts),
    extracts,
    cards: CARDS.map((card) => ({ ...card })),
  };
}
